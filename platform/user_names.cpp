/*
 * Names users from the password database via `getpwuid_r`, falling back to the number.
 */
#include "platform/user_names.h"

#include <pwd.h>

#include <vector>

std::string UserName(uid_t user) {
  std::vector<char> buffer(4096);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(user);
}
