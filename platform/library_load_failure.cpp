#include "platform/library_load_failure.h"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/address_space.h"

std::string LibraryLoadFailureReason(const std::string& path) {
  const char* error = dlerror();
  std::string reason = error != nullptr ? error : "the dynamic loader gives no reason";
  if (AddressSpaceLimit() == 0) return reason;
  const bool mapping = reason.find("map") != std::string::npos || reason.find("memory") != std::string::npos;
  if (!mapping) return reason;
  struct stat status {};
  const std::uint64_t size = stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  std::string limit = AddressSpaceLimitText();
  limit[0] = 'T';
  return reason + ". " + limit + ". " + RaiseLimitAdvice(AddressSpaceInUse() + size);
}

std::string SharedLibraryDamage(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::string();
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) return std::string();
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  Elf64_Ehdr header{};
  if (std::fread(&header, sizeof header, 1, file.get()) != 1 || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "it is not a shared library (no ELF header)";
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
    return "it is not a 64-bit shared library";
  const std::uint64_t tableEnd = header.e_phoff + static_cast<std::uint64_t>(header.e_phnum) * sizeof(Elf64_Phdr);
  if (header.e_phoff > size || tableEnd > size)
    return "it is cut short: it holds " + std::to_string(size) + " bytes, less than its header describes";
  if (std::fseek(file.get(), static_cast<long>(header.e_phoff), SEEK_SET) != 0) return std::string();
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (std::fread(&segment, sizeof segment, 1, file.get()) != 1) return std::string();
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
      return "it is cut short: it holds " + std::to_string(size) + " bytes, and its segments reach to byte " +
             std::to_string(segment.p_offset + segment.p_filesz);
  }
  return std::string();
}
