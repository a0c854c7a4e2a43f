/*
 * Builds the state list of a vibrational pattern. EnumerateStates runs QuantaWalk twice over every
 * quanta vector up to the window's top: once to count and check, once to fill the flat quanta
 * storage. It then sorts by energy and numbers polyads. EnumerateQuantaVectors fills the same
 * storage with all small vectors instead. States point into m_pQuanta, so copies rebind them. Load
 * and Store move only the modes and the window.
 */
#include "operators/vibrational_pattern.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "platform/archive.h"
#include "platform/messages.h"

namespace {

// Depth-first walk over the quanta vectors whose partial energy stays below
// the maximum, in mode order, the energy accumulated as v x w_k + partial.
// `visit` receives each complete vector and its energy and returns false to
// stop the walk. Quanta are 64-bit so that a window far too wide for the
// wavenumbers reaches the caller's quanta check instead of overflowing.
class QuantaWalk {
 public:
  // Holds a reference to the wavenumbers, so that vector must outlive the walk; v_ is the vector
  // under construction.
  QuantaWalk(const std::vector<double>& wavenumbers, double maximum) : w_(wavenumbers), max_(maximum) {
    v_.assign(w_.size(), 0);
  }

  template <class Visit>
  bool Run(Visit&& visit) {
    return Walk(0, 0.0, visit);
  }

 private:
  template <class Visit>
  bool Walk(size_t mode, double partial, Visit& visit) {
    // Past the last mode the vector is complete; the visitor's false passes straight up and
    // unwinds every level.
    if (mode == w_.size()) return visit(v_, partial);
    // Example: wavenumbers 1000 and 1500 with maximum 3000 visit (0,0) 0, (0,1) 1500, (0,2) 3000,
    // (1,0) 1000, (1,1) 2500, (2,0) 2000, (3,0) 3000 in that order; a negative maximum makes top
    // negative and nothing is visited.
    const double top = std::floor(max_ / w_[mode]);
    for (std::int64_t v = 0; static_cast<double>(v) <= top; ++v) {
      const double energy = static_cast<double>(v) * w_[mode] + partial;
      // The floor bound alone is not enough, since the earlier modes' energy also counts: (2,1)
      // would reach 3500 above.
      if (energy > max_) break;
      v_[mode] = v;
      if (!Walk(mode + 1, energy, visit)) return false;
    }
    v_[mode] = 0;
    return true;
  }

  const std::vector<double>& w_;
  double max_;
  std::vector<std::int64_t> v_;
};

// Joins with '|' and no trailing separator: {"1", "3"} gives "1|3", an empty list an empty string.
std::string JoinNumbers(const std::vector<std::string>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += '|';
    text += pieces[i];
  }
  return text;
}

}  // namespace

CVibrationalPattern::CVibrationalPattern(const CVibrationalPattern& other) { *this = other; }

CVibrationalPattern& CVibrationalPattern::operator=(const CVibrationalPattern& other) {
  if (this == &other) return *this;
  m_dMinWavenumber = other.m_dMinWavenumber;
  m_dMaxWavenumber = other.m_dMaxWavenumber;
  m_dSeparation = other.m_dSeparation;
  m_nModes = other.m_nModes;
  m_pWavenumbers = other.m_pWavenumbers;
  m_pIrreps = other.m_pIrreps;
  m_nPolyads = other.m_nPolyads;
  m_nStates = other.m_nStates;
  m_pQuanta = other.m_pQuanta;
  m_pStates = other.m_pStates;
  m_bDefined = other.m_bDefined;
  m_strIrreps = other.m_strIrreps;
  m_strWavenumbers = other.m_strWavenumbers;
  m_nMinTotalQuanta = other.m_nMinTotalQuanta;
  m_nMaxTotalQuanta = other.m_nMaxTotalQuanta;
  // The copied states still point into other's storage; each keeps its offset from other's base,
  // moved onto this object's quanta.
  RebindStates(other.m_pQuanta.data());
  return *this;
}

void CVibrationalPattern::RebindStates(const std::int32_t* oldBase) {
  for (VibrationalState& state : m_pStates)
    if (state.quanta != nullptr) state.quanta = m_pQuanta.data() + (state.quanta - oldBase);
}

void CVibrationalPattern::ClearStates() {
  m_pQuanta.clear();
  m_pStates.clear();
  m_nStates = 0;
  m_nPolyads = 0;
}

int CVibrationalPattern::CompareStatesByEnergy(const VibrationalState& a, const VibrationalState& b, int modes) {
  // A negative result puts a first; at equal energy the quanta decide, so (3,0) precedes (0,2) at
  // 3000.
  if (a.energy < b.energy) return -1;
  if (a.energy > b.energy) return 1;
  for (int k = 0; k < modes; ++k)
    if (a.quanta[k] != b.quanta[k]) return a.quanta[k] > b.quanta[k] ? -1 : 1;
  return 0;
}

int CVibrationalPattern::CompareStatesByTotalQuanta(const VibrationalState& a, const VibrationalState& b, int modes) {
  if (a.polyad != b.polyad) return a.polyad > b.polyad ? -1 : 1;
  for (int k = 0; k < modes; ++k)
    if (a.quanta[k] != b.quanta[k]) return a.quanta[k] > b.quanta[k] ? -1 : 1;
  return 0;
}

bool CVibrationalPattern::EnumerateStates() {
  ClearStates();
  const int n = m_nModes;
  // A mode count that disagrees with the wavenumbers fails without a message; ClearStates has
  // already emptied the list.
  if (n < 0 || static_cast<size_t>(n) != m_pWavenumbers.size()) {
    m_nPolyads = 0;
    return false;
  }
  if (!std::isfinite(m_dMinWavenumber) || !std::isfinite(m_dMaxWavenumber)) {
    ShowText(FormatString("Wrong wavenumber window %lf .. %lf\n", m_dMinWavenumber, m_dMaxWavenumber), MB_OK);
    return false;
  }
  for (int k = 0; k < n; ++k) {
    const double w = m_pWavenumbers[static_cast<size_t>(k)];
    // Written as !(w > 0) so that NaN is refused along with zero and negative values.
    if (!(w > 0.0) || !std::isfinite(w)) {
      ShowText(FormatString("Wrong wavenumber %lf of vibrational mode %d\n", w, k + 1), MB_OK);
      return false;
    }
  }
  try {
    QuantaWalk walk(m_pWavenumbers, m_dMaxWavenumber);
    // Counting pass; it also refuses a window with a state that a
    // vibrational word cannot hold.
    size_t count = 0;
    int tooLargeMode = -1;
    long long tooLargeQuantum = 0;
    const bool complete = walk.Run([&](const std::vector<std::int64_t>& v, double energy) {
      // Vectors under the minimum are skipped before the quantum check, so only states inside the
      // window are refused.
      if (energy < m_dMinWavenumber) return true;
      for (int k = 0; k < n; ++k)
        if (v[static_cast<size_t>(k)] > kMaxQuantum) {
          tooLargeMode = k;
          tooLargeQuantum = v[static_cast<size_t>(k)];
          return false;
        }
      ++count;
      return true;
    });
    if (!complete) {
      ShowText(FormatString("The vibrational state window needs %lld quanta of mode %d; at most %d can be held\n",
                            tooLargeQuantum, tooLargeMode + 1, kMaxQuantum),
               MB_OK);
      return false;
    }
    // A larger count could not be held in the int32 m_nStates, so it takes the out-of-memory path.
    if (count > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    m_pQuanta.resize(count * static_cast<size_t>(n));
    m_pStates.resize(count);
    // Filling pass.
    size_t k = 0;
    // Same walk, window and arithmetic as the counting pass, so it reaches the same vectors in the
    // same order and k ends at count.
    walk.Run([&](const std::vector<std::int64_t>& v, double energy) {
      if (energy < m_dMinWavenumber) return true;
      std::int32_t* quanta = m_pQuanta.data() + k * static_cast<size_t>(n);
      for (int q = 0; q < n; ++q) quanta[q] = static_cast<std::int32_t>(v[static_cast<size_t>(q)]);
      m_pStates[k].energy = energy;
      m_pStates[k].quanta = quanta;
      ++k;
      return true;
    });
  } catch (const std::bad_alloc&) {
    ClearStates();
    return false;
  }
  // With the example above and minimum 2000: (2,0) 2000, (1,1) 2500, (3,0) 3000, (0,2) 3000. A
  // separation of 400 numbers them polyads 0, 1, 2, 2; a separation of 600 keeps all of them in
  // polyad 0.
  std::sort(m_pStates.begin(), m_pStates.end(),
            [n](const VibrationalState& a, const VibrationalState& b) { return CompareStatesByEnergy(a, b, n) < 0; });
  int polyad = 0;
  for (size_t i = 0; i < m_pStates.size(); ++i) {
    // A new polyad starts only where the gap to the previous state exceeds the separation; an
    // equal gap stays in the polyad.
    if (i > 0 && m_pStates[i].energy - m_pStates[i - 1].energy > m_dSeparation) ++polyad;
    m_pStates[i].polyad = polyad;
    int total = 0;
    for (int q = 0; q < n; ++q) total += m_pStates[i].quanta[q];
    m_pStates[i].totalQuanta = total;
  }
  m_nStates = static_cast<std::int32_t>(m_pStates.size());
  m_nPolyads = polyad + 1;
  return true;
}

bool CVibrationalPattern::EnumerateQuantaVectors() {
  constexpr int kTop = 12;
  m_nMinTotalQuanta = 0;
  m_nMaxTotalQuanta = kTop;
  const int n = m_nModes;
  // ClearStates zeroes m_nPolyads, so the count is saved and restored, on the failure paths too.
  const int polyads = m_nPolyads;
  ClearStates();
  m_nPolyads = polyads;
  if (n < 0) return false;
  try {
    std::vector<std::int32_t> v(static_cast<size_t>(n), 0);
    std::vector<std::int32_t> quanta;
    // Every vector of total at most kTop, in lexicographic order.
    for (;;) {
      // Odometer: the last mode rises while the total is below kTop; at kTop the trailing modes
      // reset and the next mode to the left rises. Two modes give (0,0) .. (0,12), (1,0) ..
      // (12,0), 91 vectors in all. The loop ends when mode 0 cannot rise.
      quanta.insert(quanta.end(), v.begin(), v.end());
      int total = 0;
      for (int q : v) total += q;
      int k = n - 1;
      while (k >= 0) {
        if (total < kTop) {
          ++v[static_cast<size_t>(k)];
          break;
        }
        total -= v[static_cast<size_t>(k)];
        v[static_cast<size_t>(k)] = 0;
        --k;
      }
      if (k < 0) break;
    }
    // With no modes nothing is appended, yet one state, the empty vector, is kept.
    const size_t count = n == 0 ? 1 : quanta.size() / static_cast<size_t>(n);
    m_pQuanta = std::move(quanta);
    m_pStates.assign(count, VibrationalState{});
    for (size_t i = 0; i < count; ++i) {
      VibrationalState& state = m_pStates[i];
      state.quanta = m_pQuanta.data() + i * static_cast<size_t>(n);
      int total = 0;
      for (int q = 0; q < n; ++q) total += state.quanta[q];
      // Energies and totalQuanta keep their zero defaults; the total goes into polyad.
      state.polyad = total;
    }
  } catch (const std::bad_alloc&) {
    ClearStates();
    m_nPolyads = polyads;
    return false;
  }
  std::sort(m_pStates.begin(), m_pStates.end(), [n](const VibrationalState& a, const VibrationalState& b) {
    return CompareStatesByTotalQuanta(a, b, n) < 0;
  });
  m_nStates = static_cast<std::int32_t>(m_pStates.size());
  return true;
}

void CVibrationalPattern::FormatStateList(std::string& output, int polyad) const {
  for (const VibrationalState& state : m_pStates) {
    if (polyad != -1 && state.polyad != polyad) continue;
    output += FormatString("%1d <", state.polyad);
    for (int k = 0; k < m_nModes; ++k) output += FormatString("%1d", state.quanta[k]);
    output += FormatString("> %8.3lf", state.energy);
    output += "\r\n";
  }
}

std::vector<StatePair> CVibrationalPattern::FindResonantPairs(int polyad) const {
  std::vector<StatePair> pairs;
  const size_t count = m_pStates.size();
  for (size_t i = 0; i < count; ++i) {
    const VibrationalState& a = m_pStates[i];
    if (a.polyad != polyad) continue;
    // Starting at m = i also pairs each state with itself, which passes whenever the separation is
    // positive. After EnumerateStates the list is sorted by energy, so the difference is never
    // negative.
    for (size_t m = i; m < count; ++m) {
      const VibrationalState& b = m_pStates[m];
      if (b.polyad != polyad) continue;
      if (m_dSeparation > b.energy - a.energy)
        pairs.push_back({polyad, a.quanta, b.quanta, a.energy, b.energy, a.totalQuanta, b.totalQuanta});
    }
  }
  return pairs;
}

std::vector<StatePair> CVibrationalPattern::MakeStatePairs(int polyad1, int polyad2) const {
  std::vector<StatePair> pairs;
  const size_t count = m_pStates.size();
  for (size_t i = 0; i < count; ++i) {
    const VibrationalState& a = m_pStates[i];
    if (a.polyad != polyad1) continue;
    // For p1 = p2 the inner loop starts at i, giving k(k+1)/2 pairs for k states, self pairs
    // included; otherwise k1 x k2 pairs.
    for (size_t m = polyad1 == polyad2 ? i : 0; m < count; ++m) {
      const VibrationalState& b = m_pStates[m];
      if (b.polyad != polyad2) continue;
      pairs.push_back({polyad2, a.quanta, b.quanta, a.energy, b.energy, a.totalQuanta, b.totalQuanta});
    }
  }
  return pairs;
}

int CVibrationalPattern::Store(Archive& archive) const {
  // The text forms, m_bDefined and the state list are not written; Load rebuilds the text forms
  // from the modes.
  archive << m_dMinWavenumber << m_dMaxWavenumber << m_dSeparation << m_nModes;
  for (int k = 0; k < m_nModes; ++k) archive << m_pWavenumbers[static_cast<size_t>(k)];
  for (int k = 0; k < m_nModes; ++k) archive << m_pIrreps[static_cast<size_t>(k)];
  return 1;
}

int CVibrationalPattern::Load(Archive& archive) {
  double minimum = 0.0, maximum = 0.0, separation = 0.0;
  std::int32_t modes = 0;
  archive >> minimum >> maximum >> separation >> modes;
  m_dMinWavenumber = minimum;
  m_dMaxWavenumber = maximum;
  m_dSeparation = separation;
  if (modes <= 0)
    throw ArchiveException(ArchiveException::Cause::Generic, "vibrational pattern without vibrational modes");
  const auto remaining = archive.Remaining();
  // Each mode takes 12 bytes (an 8-byte wavenumber and a 4-byte irrep). The check runs only when
  // the archive can tell what remains. It refuses a count before vectors of that size are
  // allocated.
  if (remaining && *remaining < 12u * static_cast<std::uint64_t>(modes))
    throw ArchiveException(ArchiveException::Cause::EndOfFile, "vibrational pattern cut short");
  std::vector<double> wavenumbers(static_cast<size_t>(modes));
  std::vector<std::int32_t> irreps(static_cast<size_t>(modes));
  for (double& w : wavenumbers) archive >> w;
  for (std::int32_t& g : irreps) archive >> g;
  // The modes are replaced only after every read, so a read that throws leaves the old modes in
  // place.
  m_nModes = modes;
  m_pWavenumbers = std::move(wavenumbers);
  m_pIrreps = std::move(irreps);
  std::vector<std::string> irrepTexts, wavenumberTexts;
  for (std::int32_t g : m_pIrreps) irrepTexts.push_back(FormatString("%d", g));
  for (double w : m_pWavenumbers) wavenumberTexts.push_back(FormatString("%lf", w));
  m_strIrreps = JoinNumbers(irrepTexts);
  m_strWavenumbers = JoinNumbers(wavenumberTexts);
  m_bDefined = 1;
  return 1;
}

void PrintStateUnions(const CVibrationalPattern& pattern, int polyad1, int polyad2, const std::vector<StatePair>& pairs,
                      std::FILE* stream) {
  std::FILE* out = stream != nullptr ? stream : stdout;
  const int count = static_cast<int>(pairs.size());
  std::string text = polyad2 == -1
                         ? FormatString("Number of union %3d, quantity %3d\n", polyad1, count)
                         : FormatString("UnionDown %3d, UnionUp %3d, quantity %3d\n", polyad1, polyad2, count);
  for (int i = 0; i < count; ++i) {
    const StatePair& pair = pairs[static_cast<size_t>(i)];
    text += FormatString("%3d  ", i);
    for (int k = 0; k < pattern.m_nModes; ++k) text += FormatString("%1d", pair.quanta1[k]);
    text += " ";
    for (int k = 0; k < pattern.m_nModes; ++k) text += FormatString("%1d", pair.quanta2[k]);
    text += FormatString(" %8.3lf %8.3lf\n", pair.energy1, pair.energy2);
  }
  std::fwrite(text.data(), 1, text.size(), out);
}
