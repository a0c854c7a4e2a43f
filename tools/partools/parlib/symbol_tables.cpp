/*
 * Reads, allocates, writes, dumps and frees the four symbol tables. Each routine acts on the bits
 * of `action` in a fixed order: read the text header and then the binary records, or take the
 * caller's counts; allocate; write the header and records back through a replaced file; write a
 * text dump; release the records. A read checks every header count against kMaxRecords and against
 * the bytes left in the file before anything is allocated. A bad header or a short read ends in
 * Corrupted. The Join and Couple tables also carry one flag digit per representation of the loaded
 * group, so that group must be loaded first; the dumps also use it for representation and symmetry
 * names.
 */
#include "tools/partools/parlib/symbol_tables.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"
#include "tools/partools/parlib/read_file.h"
#include "tools/partools/parlib/replaced_file.h"
#include "tools/partools/parlib/tables_dir.h"
#include "tools/partools/parlib/tenzor.h"
#include "tools/partools/parlib/tenzor_text.h"

namespace parlib {

namespace {

// Counts read from a header are refused beyond this many records.
constexpr int32_t kMaxRecords = 1 << 26;

struct FileCloser {
  // Deleter for the unique_ptr, so the read file is closed on every exit, including when Corrupted
  // throws in the middle of a read.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file that cannot be opened goes to FatalError with code 7 and a reason built from errno.
FilePtr OpenToRead(const std::string& path) {
  FilePtr file(OpenForReading(path));
  if (!file) FatalError(7, CantOpenName(path, errno));
  return file;
}

// The message goes to stdout first; the ToolFailure then unwinds the caller, and any FilePtr it
// holds closes its file.
[[noreturn]] void Corrupted(const std::string& path) {
  std::printf("Error: Corrupted table file %s\n", path.c_str());
  throw ToolFailure("Corrupted table file " + path, true);
}

// A header count is accepted from 0 up to kMaxRecords (67108864) inclusive, so a negative count
// from a damaged header is refused here.
bool ValidCount(int32_t count) { return count >= 0 && count <= kMaxRecords; }

// Whether `bytes` more bytes are left in the file, so that no allocation is
// sized by a count the file cannot hold.
bool FitsFile(std::FILE* f, int64_t bytes) {
  // Measures the bytes left by seeking to the end and back to the saved position; a failing ftell
  // or fseek counts as not fitting. For example, a G6 file whose five-character header leaves the
  // position at 5 and whose end is at 53 has 48 bytes left: enough for 3 records of 16 bytes but
  // not for 4.
  const long position = std::ftell(f);
  if (position < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(f);
  if (std::fseek(f, position, SEEK_SET) != 0) return false;
  // The position is restored before the comparison, so a true result leaves the file where
  // ReadRecords expects it.
  return end >= position && bytes <= end - position;
}

// Sizes the vector to `count` value-initialised records. An allocation failure goes to FatalError
// with code 3 and `name` instead of letting bad_alloc travel on.
template <class T>
void Allocate(std::vector<T>& records, int32_t count, const std::string& name) {
  try {
    records.assign(std::size_t(count), T());
  } catch (const std::bad_alloc&) {
    FatalError(3, name);
  }
}

// Reads exactly as many records as the vector holds, so the caller must size it through Allocate
// first; fewer bytes than that mark the file corrupted.
template <class T>
void ReadRecords(std::FILE* f, std::vector<T>& records, const std::string& path) {
  if (std::fread(records.data(), sizeof(T), records.size(), f) != records.size()) Corrupted(path);
}

// Writes at most `count` records and never more than the vector holds.
template <class T>
void WriteRecords(std::FILE* f, const std::vector<T>& records, std::size_t count) {
  std::fwrite(records.data(), sizeof(T), std::min(count, records.size()), f);
}

// Reads one single-digit flag per representation of the loaded group. "%1d" splits adjacent
// digits, so for a group of 5 representations the text "10110" gives flags 1, 0, 1, 1, 0. A
// missing or non-digit character marks the file corrupted.
void ReadReprFlags(std::FILE* f, std::vector<int32_t>& flags, const std::string& path) {
  flags.assign(std::size_t(LoadedGroup().NumberRepr), 0);
  for (int32_t& flag : flags)
    if (std::fscanf(f, "%1d", &flag) != 1) Corrupted(path);
}

// Writes exactly NumberRepr digits, padding with 0 when the vector is shorter, so the header keeps
// the length that ReadReprFlags reads back.
void WriteReprFlags(std::FILE* f, const std::vector<int32_t>& flags) {
  for (int32_t r = 0; r < LoadedGroup().NumberRepr; ++r)
    std::fprintf(f, "%1d", r < int32_t(flags.size()) ? flags[r] : 0);
}

// The file is written beside its final name and replaces it only at CloseWritten. A refused open
// prints its reason and throws.
void OpenWritten(ReplacedFile& file, const std::string& path) {
  if (file.Open(path)) return;
  // The refusal says why; no "Can't open file" after it.
  std::printf("%s\n", file.Failure().c_str());
  throw ToolFailure(file.Failure(), true);
}

// Commit is the step that makes the new table replace the old file; if it fails, the reason and a
// "Can't write" line are printed before the throw.
void CloseWritten(ReplacedFile& file, const std::string& path) {
  if (!file.Commit()) {
    std::printf("%s\n", file.Failure().c_str());
    std::printf("Error: Can't write file %s\n", path.c_str());
    throw ToolFailure("Can't write file " + path);
  }
}

// Names the representation held in the mode-representation field of a vibrational word, looked up
// in the loaded group.
std::string ModeReprName(uint32_t word) { return LoadedGroup().ReprName(int32_t(WordModeRepr(word))); }

}  // namespace

// The file is "G6Sym<name>.tbl": a five-digit count followed directly by that many 16-byte
// records. When both the read and allocate bits are set, the count comes from the file and `count`
// is ignored.
void LoadG6SymTable(G6SYM_TABLE& table, const std::string& directory, int action, int32_t count) {
  std::string path, dump;
  MakeTableFileNames(directory, table.name, "G6Sym", path, dump);
  FilePtr file;
  if (action & kReadTable) {
    file = OpenToRead(path);
    // "%5d" takes the count from at most five characters. A missing or out-of-range count is
    // corruption, found before any allocation.
    if (std::fscanf(file.get(), "%5d", &table.count) != 1 || !ValidCount(table.count)) Corrupted(path);
  } else if (action & kAllocateTable) {
    table.count = count;
  }
  // The record bytes are checked against what remains before Allocate, so a damaged count cannot
  // size a huge allocation.
  if ((action & kReadTable) && !FitsFile(file.get(), int64_t(table.count) * int64_t(sizeof(G6SymRecord))))
    Corrupted(path);
  // Only read or allocate sizes the records; write and dump alone use the records already in the
  // table.
  if (action & (kReadTable | kAllocateTable)) Allocate(table.records, table.count, "6G Symbol");
  if (action & kReadTable) {
    ReadRecords(file.get(), table.records, path);
    // Closes the file as soon as the records are in, before a write in the same call replaces it.
    file.reset();
  }
  if (action & kWriteTable) {
    ReplacedFile out;
    OpenWritten(out, path);
    std::fprintf(out.get(), "%5d", table.count);
    WriteRecords(out.get(), table.records, std::size_t(table.count));
    CloseWritten(out, path);
  }
  if (action & kDumpTable) {
    ReplacedFile out;
    OpenWritten(out, dump);
    std::fprintf(out.get(), "Number=%5d\n", table.count);
    // The six index fields of `indices` are 5, 5, 6, 5, 5 and 6 bits wide at these shifts. For
    // indices 0x21 the first two fields are 1 and 1 and the rest 0.
    static const int shifts[] = {0, 5, 10, 16, 21, 26};
    static const uint32_t masks[] = {0x1F, 0x1F, 0x3F, 0x1F, 0x1F, 0x3F};
    // Stops at the smaller of the count and the records held, so a dump never reads past the
    // vector.
    for (int32_t i = 0; i < table.count && i < int32_t(table.records.size()); ++i) {
      const G6SymRecord& r = table.records[i];
      long v[6];
      for (int k = 0; k < 6; ++k) v[k] = long((r.indices >> shifts[k]) & masks[k]);
      std::fprintf(out.get(), "%2ld %2ld %2ld %2ld %2ld %2ld    %lf\n", v[0], v[1], v[2], v[3], v[4], v[5], r.value);
    }
    CloseWritten(out, dump);
  }
  // Assigning an empty vector releases the memory. Freeing comes last, so one call can write or
  // dump and then free.
  if (action & kFreeTable) table.records = {};
}

// The file is "Join_<name>.tbl": count, PowerL and PowerR in five-digit fields and one marker
// character, then one flag digit per group representation, then 24-byte records.
void LoadJoinTable(JOIN_TABLE& table, const std::string& directory, int action, int32_t count) {
  std::string path, dump;
  MakeTableFileNames(directory, table.name, "Join_", path, dump);
  FilePtr file;
  if (action & kReadTable) {
    file = OpenToRead(path);
    char marker = 'R';
    // All four fields must be read. The marker is whatever character follows the third field, a
    // blank included.
    if (std::fscanf(file.get(), "%5d%5d%5d%c", &table.count, &table.PowerL, &table.PowerR, &marker) != 4 ||
        !ValidCount(table.count))
      Corrupted(path);
    table.marker = marker;
    // The flags follow the marker with no separator, as WriteReprFlags writes them.
    ReadReprFlags(file.get(), table.reprFlags, path);
  } else if (action & kAllocateTable) {
    table.count = count;
  }
  // Only the records are checked against the remaining bytes, because the flags have already been
  // consumed.
  if ((action & kReadTable) && !FitsFile(file.get(), int64_t(table.count) * int64_t(sizeof(table.records[0]))))
    Corrupted(path);
  if (action & (kReadTable | kAllocateTable)) Allocate(table.records, table.count, "Join Symbol");
  if (action & kReadTable) {
    ReadRecords(file.get(), table.records, path);
    file.reset();
  }
  if (action & kWriteTable) {
    ReplacedFile out;
    OpenWritten(out, path);
    std::fprintf(out.get(), "%5d%5d%5d%c", table.count, table.PowerL, table.PowerR, table.marker);
    WriteReprFlags(out.get(), table.reprFlags);
    WriteRecords(out.get(), table.records, std::size_t(table.count));
    CloseWritten(out, path);
  }
  if (action & kDumpTable) {
    ReplacedFile out;
    OpenWritten(out, dump);
    std::FILE* f = out.get();
    // Each record then prints as the representation of its creation word's mode, the leaf of its
    // creation and annihilation words with the symmetry of its result word, the coefficient, and
    // the result word.
    std::fprintf(f, "Number=%5d PowerL=%5d PowerR=%5d\n", table.count, table.PowerL, table.PowerR);
    WriteReprFlags(f, table.reprFlags);
    std::fputc('\n', f);
    for (int32_t i = 0; i < table.count && i < int32_t(table.records.size()); ++i) {
      const JoinRecord& r = table.records[i];
      std::fprintf(f, "Repr=%s ", ModeReprName(r.creation).c_str());
      // Mode 2 prints every leaf in full; only mode 1 shortens leaves without quanta.
      PrintLeaf(f, r.creation, r.annihilation, int32_t(WordSym(r.result)), 2);
      std::fprintf(f, "=%7.3lf * ", r.coefficient);
      PrintFunctionWord(f, r.result);
      std::fputc('\n', f);
    }
    CloseWritten(out, dump);
  }
  if (action & kFreeTable) table.records = {};
}

// The file is "Comm_<name>.tbl": four eight-digit fields and a marker character, then the flag
// digits, then NumberL 24-byte heads, NumberR 12-byte terms and NumberR 8-byte coefficients, in
// that order.
void LoadCommTable(COMM_TABLE& table, const std::string& directory, int action, int32_t number_l, int32_t number_r) {
  std::string path, dump;
  MakeTableFileNames(directory, table.name, "Comm_", path, dump);
  FilePtr file;
  if (action & kReadTable) {
    file = OpenToRead(path);
    char marker = 'R';
    // Both NumberL and NumberR are bounded because both size allocations; PowerL and Max_k are
    // stored as read.
    if (std::fscanf(file.get(), "%8d%8d%8d%8d%c", &table.NumberL, &table.NumberR, &table.PowerL, &table.Max_k,
                    &marker) != 5 ||
        !ValidCount(table.NumberL) || !ValidCount(table.NumberR))
      Corrupted(path);
    table.marker = marker;
    ReadReprFlags(file.get(), table.reprFlags, path);
  } else if (action & kAllocateTable) {
    table.NumberL = number_l;
    table.NumberR = number_r;
  }
  // Heads take 24 bytes each and every term 12 + 8 bytes. With NumberL 2 and NumberR 5, 2 * 24 + 5
  // * 20 = 148 bytes must remain.
  if ((action & kReadTable) &&
      !FitsFile(file.get(),
                int64_t(table.NumberL) * int64_t(sizeof(table.heads[0])) +
                    int64_t(table.NumberR) * int64_t(sizeof(table.terms[0]) + sizeof(table.coefficients[0]))))
    Corrupted(path);
  if (action & (kReadTable | kAllocateTable)) {
    Allocate(table.heads, table.NumberL, "Couple L");
    Allocate(table.terms, table.NumberR, "Couple R");
    Allocate(table.coefficients, table.NumberR, "Couple");
  }
  if (action & kReadTable) {
    // The three arrays are read back to back in the order the write produces them.
    ReadRecords(file.get(), table.heads, path);
    ReadRecords(file.get(), table.terms, path);
    ReadRecords(file.get(), table.coefficients, path);
    file.reset();
  }
  if (action & kWriteTable) {
    ReplacedFile out;
    OpenWritten(out, path);
    std::fprintf(out.get(), "%8d%8d%8d%8d%c", table.NumberL, table.NumberR, table.PowerL, table.Max_k, table.marker);
    WriteReprFlags(out.get(), table.reprFlags);
    WriteRecords(out.get(), table.heads, std::size_t(table.NumberL));
    WriteRecords(out.get(), table.terms, std::size_t(table.NumberR));
    WriteRecords(out.get(), table.coefficients, std::size_t(table.NumberR));
    CloseWritten(out, path);
  }
  if (action & kDumpTable) {
    ReplacedFile out;
    OpenWritten(out, dump);
    std::FILE* f = out.get();
    std::fprintf(f, "NumberL=%8d NumberR=%8d PowerL=%8d Max_k=%8d\n", table.NumberL, table.NumberR, table.PowerL,
                 table.Max_k);
    WriteReprFlags(f, table.reprFlags);
    std::fputc('\n', f);
    // `last` points at the last head whose leaf label was printed. A later head with the same
    // creation, annihilation and symmetry prints only its terms, so its terms group under one
    // label.
    const CommHead* last = nullptr;
    int32_t terms = int32_t(table.terms.size());
    for (int32_t h = 0; h < table.NumberL && h < int32_t(table.heads.size()); ++h) {
      const CommHead& head = table.heads[h];
      bool printed = false;
      bool same = last && last->creation == head.creation && last->annihilation == head.annihilation &&
                  last->symmetry == head.symmetry;
      // A head with no terms prints no label and does not become `last`.
      if (!same && head.firstTerm < head.endTerm) {
        std::fprintf(f, "Repr=%3s ", ModeReprName(head.creation).c_str());
        PrintLeaf(f, head.creation, head.annihilation, head.symmetry, 2);
        std::fputc('=', f);
        last = &head;
        printed = true;
      }
      // A head whose k lies outside 0 up to the larger total quanta of its two words is skipped,
      // terms included. With totals 2 and 3, only k from 0 to 3 print.
      int32_t max_total = int32_t(std::max(WordTotal(head.creation), WordTotal(head.annihilation)));
      if (head.k < 0 || head.k > max_total) continue;
      // Continuation lines are indented so their coefficients line up after the label, which
      // widens with the dimension of the mode's representation. A dimension outside 1 to 3 falls
      // back to 21.
      static const int indents[] = {21, 23, 27};
      int32_t dimension = LoadedGroup().Dimension(int32_t(WordModeRepr(head.creation)));
      int indent = dimension >= 1 && dimension <= 3 ? indents[dimension - 1] : 21;
      // Term indices are clamped to 0 and to the terms held, so a damaged head range prints only
      // terms that exist.
      for (int32_t t = std::max(head.firstTerm, 0); t < head.endTerm && t < terms; ++t) {
        // The first term of a head whose label was just printed continues that line; every other
        // term starts with the indent.
        if (!(printed && t == head.firstTerm)) std::fprintf(f, "%*s", indent, "");
        std::fprintf(f, "     %7.3lf * ", table.coefficients[t]);
        const CommTerm& term = table.terms[t];
        PrintLeaf(f, term.creation, term.annihilation, term.sym, 2);
        std::fputc('\n', f);
      }
    }
    CloseWritten(out, dump);
  }
  // The three Couple arrays are released together, since heads refer to terms and coefficients by
  // index.
  if (action & kFreeTable) {
    table.heads = {};
    table.terms = {};
    table.coefficients = {};
  }
}

// The file is "KSym<name>.tbl": an eight-digit Number and five five-digit J fields, then 16-byte
// records.
void LoadKSymTable(KSYM_TABLE& table, const std::string& directory, int action, int32_t number) {
  std::string path, dump;
  MakeTableFileNames(directory, table.name, "KSym", path, dump);
  FilePtr file;
  if (action & kReadTable) {
    file = OpenToRead(path);
    if (std::fscanf(file.get(), "%8d%5d%5d%5d%5d%5d", &table.Number, &table.J_Ham, &table.J_Commut, &table.J_Matr,
                    &table.J_Dip, &table.J_Raman) != 6 ||
        !ValidCount(table.Number))
      Corrupted(path);
  } else if (action & kAllocateTable) {
    table.Number = number;
  }
  if ((action & kReadTable) && !FitsFile(file.get(), int64_t(table.Number) * int64_t(sizeof(table.records[0]))))
    Corrupted(path);
  // Here the allocation failure is named by the file path rather than by a table title.
  if (action & (kReadTable | kAllocateTable)) Allocate(table.records, table.Number, path);
  if (action & kReadTable) {
    ReadRecords(file.get(), table.records, path);
    file.reset();
  }
  if (action & kWriteTable) {
    ReplacedFile out;
    OpenWritten(out, path);
    std::fprintf(out.get(), "%8d%5d%5d%5d%5d%5d", table.Number, table.J_Ham, table.J_Commut, table.J_Matr, table.J_Dip,
                 table.J_Raman);
    WriteRecords(out.get(), table.records, std::size_t(table.Number));
    CloseWritten(out, path);
  }
  if (action & kDumpTable) {
    ReplacedFile out;
    OpenWritten(out, dump);
    std::FILE* f = out.get();
    std::fprintf(f, "Number=%8d, J_Ham=%5d, J_Commut=%5d J_Matr=%5d J_Dip=%5d J_Raman=%5d\n", table.Number, table.J_Ham,
                 table.J_Commut, table.J_Matr, table.J_Dip, table.J_Raman);
    for (int32_t i = 0; i < table.Number && i < int32_t(table.records.size()); ++i) {
      const KSymRecord& r = table.records[i];
      uint32_t w0 = r.word0, w1 = r.word1;
      // The fields follow the record layout. For word0 0x01030201 the line starts "J= 1  2  3
      // G=1", and IM is the top two bits of word1.
      std::fprintf(f, "J=%2u %2u %2u G=%1u %1u %1u N=%2u %2u %2u A=%11.6lf IM=%1d\n", w0 & 0xFFu, (w0 >> 8) & 0xFFu,
                   (w0 >> 16) & 0xFFu, w0 >> 24, w1 & 0x1Fu, (w1 >> 5) & 0x1Fu, (w1 >> 10) & 0x3Fu, (w1 >> 16) & 0x7Fu,
                   (w1 >> 23) & 0x7Fu, r.value, int(w1 >> 30));
    }
    CloseWritten(out, dump);
  }
  if (action & kFreeTable) table.records = {};
}

}  // namespace parlib
