// The vibrational pattern of a molecule: its normal modes (fundamental
// wavenumber and irrep of each), an energy window and a polyad separation
// criterion. From it the vibrational states inside the window are
// enumerated, sorted by energy and grouped into polyads: runs of states whose
// neighbouring energies lie no further apart than the criterion.
//
// Users call EnumerateStates before they read the state list; the list is not
// kept up to date by the set-up or by Load. Pair lists point into the state
// storage and stay valid only until the next enumeration.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Archive;

// One vibrational state of the list.
struct VibrationalState {
  double energy = 0.0;                   // harmonic energy, cm-1
  std::int32_t polyad = 0;               // 0-based polyad (total quanta after EnumerateQuantaVectors)
  std::int32_t totalQuanta = 0;          // sum of the quanta (set by EnumerateStates)
  const std::int32_t* quanta = nullptr;  // n quanta in mode order, into the pattern's storage
};

// A pair of states of one polyad or of two polyads.
struct StatePair {
  std::int32_t polyad = 0;  // FindResonantPairs: the polyad; MakeStatePairs: the second state's
  const std::int32_t* quanta1 = nullptr;
  const std::int32_t* quanta2 = nullptr;
  double energy1 = 0.0;
  double energy2 = 0.0;
  std::int32_t total1 = 0;
  std::int32_t total2 = 0;
};

class CVibrationalPattern {
 public:
  CVibrationalPattern() = default;
  // Copies rebind the state and pair pointers to the copy's own storage.
  CVibrationalPattern(const CVibrationalPattern& other);
  CVibrationalPattern& operator=(const CVibrationalPattern& other);
  CVibrationalPattern(CVibrationalPattern&&) noexcept = default;
  CVibrationalPattern& operator=(CVibrationalPattern&&) noexcept = default;

  double m_dMinWavenumber = 0.0;
  double m_dMaxWavenumber = 0.0;
  double m_dSeparation = 0.0;
  std::int32_t m_nModes = 0;
  std::vector<double> m_pWavenumbers;   // per mode, cm-1, each > 0
  std::vector<std::int32_t> m_pIrreps;  // per mode, 1-based irrep of the current group table
  std::int32_t m_nPolyads = 0;
  std::int32_t m_nStates = 0;
  std::vector<std::int32_t> m_pQuanta;  // m_nStates x m_nModes, state k at k x n
  std::vector<VibrationalState> m_pStates;
  std::int32_t m_bDefined = 0;
  std::string m_strIrreps;       // irreps joined by '|'
  std::string m_strWavenumbers;  // wavenumbers joined by '|'
  std::int32_t m_nMinTotalQuanta = 0;
  std::int32_t m_nMaxTotalQuanta = 0;

  // The highest quantum number a vibrational word can hold per mode.
  static constexpr int kMaxQuantum = 63;

  // Rebuilds the state list from the window: every quanta vector whose
  // harmonic energy lies in [min, max], sorted by CompareStatesByEnergy and
  // numbered into polyads. Returns false, with an empty list and no polyad,
  // after a message when a state of the window would need more quanta in one
  // mode than a vibrational word holds, when a wavenumber is not a positive
  // finite number or a bound is not finite, or (silently) when memory runs
  // out.
  bool EnumerateStates();

  // Rebuilds the state list with every vector of total quanta 0..12 (each
  // quantum 0..12), polyad = total, energies 0, sorted by
  // CompareStatesByTotalQuanta (total 12 first). Leaves m_nPolyads alone.
  bool EnumerateQuantaVectors();

  // Appends one CR LF line per state of `polyad` (every state for -1):
  // "%1d <" polyad, "%1d" per quantum, "> %8.3lf" energy.
  void FormatStateList(std::string& output, int polyad) const;

  // Pairs (i, m), m >= i in list order, of states of polyad p whose energies
  // differ by less than the criterion.
  std::vector<StatePair> FindResonantPairs(int polyad) const;
  // Every pair of a state of p1 with a state of p2 (from the same state on
  // when p1 = p2).
  std::vector<StatePair> MakeStatePairs(int polyad1, int polyad2) const;

  // Archive form: min, max, criterion (float64), n (int32), n wavenumbers,
  // n irreps. Load rebuilds the text forms and sets m_bDefined; a pattern
  // without modes or with a count the archive cannot hold throws
  // ArchiveException. Neither touches the state list.
  int Load(Archive& archive);
  int Store(Archive& archive) const;

  // Sort orders: lower energy first, then at the first differing mode the
  // larger quantum first; larger total quanta first, then the larger
  // quantum first. `modes` is the number of quanta of each state.
  static int CompareStatesByEnergy(const VibrationalState& a, const VibrationalState& b, int modes);
  static int CompareStatesByTotalQuanta(const VibrationalState& a, const VibrationalState& b, int modes);

 private:
  void ClearStates();
  void RebindStates(const std::int32_t* oldBase);
};

// Diagnostic listing of a pair list to `stream` (standard output when null):
// a header line with the polyads and the count (p2 = -1: one polyad), then one
// line per pair with its number, both states' quanta and energies.
void PrintStateUnions(const CVibrationalPattern& pattern, int polyad1, int polyad2, const std::vector<StatePair>& pairs,
                      std::FILE* stream = nullptr);
