// parcut: sorts the operators of a parameter file by an ordering key and, on
// request, cuts away every operator whose freedom flag is neither 1 nor 2.
// The file is rewritten in place.
//
// Usage: parcut <parameter file> <key>
// key: "QRV", "K88", "QRV12" (sort as "QRV" and cut, after confirmation) or a
// list of fields such as "J,K,N,GR,VFULL,VPOWER,VREPR,G".
// Exit code 0 on success, 1 on any failure.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tools/partools/parlib/comparators.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace {

using namespace parlib;

const char* const kFieldNames[] = {"J", "K", "N", "GR", "VFULL", "VPOWER", "VREPR", "G"};

int Usage() {
  std::printf("Function used 2 parameters: FilePARM and \n");
  std::printf("string like 'J,K,N,GR,VFULL,VPOWER,VREPR,G' (R(J(K,N GR))*V)G \n");
  std::printf("or 'K88' or 'QRV12' !!! or 'QRV' for Default\n");
  return 1;
}

std::vector<std::string> SplitFields(const std::string& key) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = key.find(',', start);
    fields.push_back(key.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// Fills the order table from the key; returns false after printing why not.
bool MakeOrderTable(const std::string& key, OrderTable& order) {
  std::vector<std::string> fields = SplitFields(key);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const char* const* name = std::find(std::begin(kFieldNames), std::end(kFieldNames), fields[i]);
    if (name == std::end(kFieldNames)) {
      std::printf("Bad Match Field number=%d\n", int(i));
      return false;
    }
    if (order.count == kMaxOrderFields) {
      std::printf("Too many fields in the key: at most %d\n", kMaxOrderFields);
      return false;
    }
    order.fields[order.count++] = int32_t(name - std::begin(kFieldNames));
  }
  return true;
}

void SetOrder(OrderTable& order, std::initializer_list<int32_t> fields) {
  order.count = 0;
  for (int32_t f : fields) order.fields[order.count++] = f;
}

// An operator line as the sort moves it, with its scan target.
struct SortedLine {
  SortRecord record;
  std::optional<double> target;
};

int Run(int argc, char** argv) {
  if (argc != 3) return Usage();
  MakeTablesDir(TablesDir(), ProgramPath(argv[0]), true);
  if (!CanBeRewritten(argv[1])) return 1;

  TENZOR set;
  if (!ReadTenzorText(set, argv[1])) return 1;
  if (set.type == kFunction) {
    std::printf(
        "The file %s holds a %s set; parcut sorts HAMILTONIAN, GENERATION, TRANSITION_IR and "
        "TRANSITION_RAMAN parameter files\n",
        argv[1], set.header[0].c_str());
    return Usage();
  }

  std::string key = argv[2];
  OrderTable order;
  bool cut = false;
  if (key == "K88") {
    SetOrder(order, {kFieldJ, kFieldVFull, kFieldK, kFieldN, kFieldGR, kFieldG});
  } else if (key == "QRV12" || key == "QRV") {
    if (key == "QRV12") {
      std::printf("Type 'Y' if you really want to cut operators in you file\n");
      std::fflush(stdout);
      char answer = 0;
      if (std::scanf("%c", &answer) != 1 || answer != 'Y') return Usage();
      cut = true;
    }
    SetOrder(order, {kFieldVPower, kFieldJ, kFieldK, kFieldGR, kFieldN, kFieldG});
  } else if (!MakeOrderTable(key, order)) {
    return 1;
  }

  std::vector<SortedLine> lines(set.operators.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    lines[i] = {{set.operators[i], set.flags[i], set.values[i]},
                i < set.targets.size() ? set.targets[i] : std::nullopt};
  std::stable_sort(lines.begin(), lines.end(), [&](const SortedLine& a, const SortedLine& b) {
    return CompareOperators(a.record, b.record, set, order) < 0;
  });

  set.operators.clear();
  set.flags.clear();
  set.values.clear();
  set.targets.clear();
  for (const SortedLine& line : lines) {
    const SortRecord& r = line.record;
    if (cut && r.flag != 1 && r.flag != 2) continue;
    set.operators.push_back(r.op);
    set.flags.push_back(r.flag);
    set.values.push_back(r.value);
    set.targets.push_back(line.target);
  }
  set.path = argv[1];
  WriteTenzorText(set);
  FreeTenzor(set);
  std::printf("End of calculation\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunTool(Run, argc, argv); }
