/*
 * Explains why a shared library fails to load. LibraryLoadFailureReason takes dlerror's text and,
 * under an address-space limit and when that text concerns mapping or memory, adds the limit and
 * advice sized by the space in use plus the library's size. SharedLibraryRefusal reads the file
 * itself for a reason the loader refuses it. It reports a file that is not regular, has no ELF
 * header, targets another processor, is not 64-bit, or is shorter than its program headers or
 * loadable segments declare.
 */
#include "platform/library_load_failure.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/address_space.h"
#include "platform/open_failure.h"
#include "platform/regular_file.h"

std::string LibraryLoadFailureReason(const std::string& path) {
  // dlerror returns the last dynamic-loading error and clears it, so it is read once, before
  // anything else.
  const char* error = dlerror();
  std::string reason = error != nullptr ? error : "the dynamic loader gives no reason";
  if (AddressSpaceLimit() == 0) return reason;
  // Only a reason whose text mentions mapping or memory can concern the address-space limit; any
  // other is returned as dlerror gave it.
  const bool mapping = reason.find("map") != std::string::npos || reason.find("memory") != std::string::npos;
  if (!mapping) return reason;
  struct stat status {};
  // The library's size, 0 when stat fails, is added to the space in use for the advice.
  const std::uint64_t size = stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  std::string limit = AddressSpaceLimitText();
  limit[0] = 'T';
  return reason + ". " + limit + ". " + RaiseLimitAdvice(AddressSpaceInUse() + size);
}

namespace {

// The processor an ELF object is built for, by its machine number, word
// size (ELFCLASS32, ELFCLASS64) and byte order (ELFDATA2LSB, ELFDATA2MSB).
std::string ProcessorName(unsigned machine, unsigned wordSize, unsigned byteOrder) {
  // Word size and byte order only tell apart variants that share a machine number.
  const bool wide = wordSize == ELFCLASS64, little = byteOrder == ELFDATA2LSB;
  switch (machine) {
    case EM_X86_64:
      return wide ? "x86-64 (amd64)" : "x86-64 with 32-bit pointers (x32)";
    case EM_386:
      return "32-bit x86 (i386)";
    case EM_AARCH64:
      return little ? "64-bit ARM (arm64, aarch64)" : "64-bit big-endian ARM (aarch64_be)";
    case EM_ARM:
      return "32-bit ARM (armhf, armel)";
    case EM_PPC64:
      return little ? "64-bit little-endian POWER (ppc64el)" : "64-bit big-endian POWER (ppc64)";
    case EM_PPC:
      return "32-bit PowerPC (powerpc)";
    case EM_S390:
      return wide ? "IBM Z (s390x)" : "IBM S/390 (s390)";
    case EM_RISCV:
      return wide ? "64-bit RISC-V (riscv64)" : "32-bit RISC-V (riscv32)";
    case EM_MIPS:
      return std::string(wide ? "64-bit" : "32-bit") + (little ? " little-endian" : " big-endian") + " MIPS";
    case EM_SPARCV9:
      return "64-bit SPARC (sparc64)";
    case EM_IA_64:
      return "Itanium (ia64)";
    case 258:  // EM_LOONGARCH
      return "LoongArch (loong64)";
    default:
      return "another processor (ELF machine number " + std::to_string(machine) + ")";
  }
}

// The processor this program is built for; machine 0 where the build does
// not know it (nothing is then compared).
struct Processor {
  unsigned machine, wordSize, byteOrder;
};
// The word size follows the pointer size and the byte order follows the compiler's; only the
// machine number depends on the target macros.
constexpr Processor kThisProcessor = {
#if defined(__x86_64__)
    EM_X86_64,
#elif defined(__i386__)
    EM_386,
#elif defined(__aarch64__)
    EM_AARCH64,
#elif defined(__arm__)
    EM_ARM,
#elif defined(__powerpc64__)
    EM_PPC64,
#elif defined(__powerpc__)
    EM_PPC,
#elif defined(__s390__)
    EM_S390,
#elif defined(__riscv)
    EM_RISCV,
#else
    0,
#endif
    sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32,
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB};

}  // namespace

std::string SharedLibraryRefusal(const std::string& path) {
  // The unique_ptr runs fclose on every return.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFileStream(path), std::fclose);
  if (!file) {
    // A FIFO, a device, a folder (also at the end of a link): refused as
    // every reader refuses it.
    const int error = errno;
    // Other open failures yield no reason here.
    return error == kNotRegularFile || error == EISDIR ? OpenFailureCause(path, error) : std::string();
  }
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) return std::string();
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  // The ELF identification plus the next four bytes, e_type and e_machine, which sit at the same
  // offsets in 32-bit and 64-bit headers.
  unsigned char ident[EI_NIDENT + 4] = {};
  if (std::fread(ident, sizeof ident, 1, file.get()) != 1 || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return "it is not a shared library (no ELF header)";
  // e_type, then e_machine, in the object's own byte order.
  const unsigned wordSize = ident[EI_CLASS], byteOrder = ident[EI_DATA];
  // Bytes 0x01 0x02 give machine 0x0102 in a big-endian object and 0x0201 in a little-endian one.
  const unsigned machine = byteOrder == ELFDATA2MSB ? ident[EI_NIDENT + 2] << 8 | ident[EI_NIDENT + 3]
                                                    : ident[EI_NIDENT + 3] << 8 | ident[EI_NIDENT + 2];
  if (kThisProcessor.machine != 0 && (machine != kThisProcessor.machine || wordSize != kThisProcessor.wordSize ||
                                      byteOrder != kThisProcessor.byteOrder))
    return "it was built for " + ProcessorName(machine, wordSize, byteOrder) +
           " processors, and this program runs on " +
           ProcessorName(kThisProcessor.machine, kThisProcessor.wordSize, kThisProcessor.byteOrder);
  // The header is read again from the start, whole, as a 64-bit one; a short read means the file
  // is smaller than an Elf64_Ehdr.
  Elf64_Ehdr header{};
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fread(&header, sizeof header, 1, file.get()) != 1)
    return "it is cut short: it holds " + std::to_string(size) + " bytes, less than an ELF header";
  // Any other e_phentsize would misalign the Elf64_Phdr records, which are read one after another
  // below.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
    return "it is not a 64-bit shared library";
  const std::uint64_t tableEnd = header.e_phoff + static_cast<std::uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr);
  // The separate e_phoff test catches an offset past the end of the file, whatever the sum gives.
  if (header.e_phoff > size || tableEnd > size)
    return "it is cut short: it holds " + std::to_string(size) + " bytes, less than its header describes";
  if (std::fseek(file.get(), static_cast<long>(header.e_phoff), SEEK_SET) != 0) return std::string();
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (std::fread(&segment, sizeof segment, 1, file.get()) != 1) return std::string();
    // p_offset is checked first so that size - p_offset cannot wrap. With size 1000, offset 800
    // and p_filesz 300, 300 > 200, and the message gives byte 1100.
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return "it is cut short: it holds " + std::to_string(size) + " bytes, and its segments reach to byte " +
             std::to_string(segment.p_offset + segment.p_filesz);
  }
  // Empty: nothing in the file explains a refusal.
  return std::string();
}
