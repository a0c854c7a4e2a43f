// Runs a command and replaces one of the files it reads at the moment it
// opens that file for the K-th time, as another program or a crash can do
// while a command runs: the file is removed, or a FIFO or a folder takes
// its place, just before the open. The command, its threads and the
// processes it starts are followed (seccomp stops every open for the
// tracer, which looks at the path and lets it go on).
//
//   replace_at_open [--count FILE] NAME K ACTION -- COMMAND [ARGUMENT...]
//
// NAME is the last component of the paths whose opens are counted; at
// their K-th open (from 1; 0 for none) ACTION happens: remove, fifo or
// folder. With --count, FILE receives the number of those opens when the
// command has ended. The exit code is the command's (128 + the signal that
// ended it); 125 when the command cannot be followed here.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

constexpr int kCannotFollow = 125;
// SECCOMP_RET_DATA: which argument of the call holds the path.
constexpr unsigned kPathFirst = 1, kPathSecond = 2;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "replace_at_open knows the system calls of x86-64 and AArch64 only"
#endif

// Stops every open, openat and openat2 for the tracer.
bool InstallFilter() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE | kPathFirst),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE | kPathSecond),
#ifdef __NR_openat2
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE | kPathSecond),
#endif
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The NUL-ended string at `address` in the memory of process `pid`.
std::string ReadString(pid_t pid, std::uint64_t address) {
  std::string text;
  char chunk[256];
  while (text.size() < 8192) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    if (end != nullptr) return text.append(chunk, static_cast<const char*>(end) - chunk);
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path an open of `pid` names, as this process reaches it.
std::string Reachable(pid_t pid, long directory, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  if (directory == AT_FDCWD) return "/proc/" + std::to_string(pid) + "/cwd/" + path;
  return "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(directory) + "/" + path;
}

bool Replace(const std::string& path, const std::string& action) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  if (action == "fifo") return mkfifo(path.c_str(), 0644) == 0;
  if (action == "folder") return mkdir(path.c_str(), 0755) == 0;
  return action == "remove";
}

int Usage() {
  std::fprintf(stderr, "usage: replace_at_open [--count FILE] NAME K remove|fifo|folder -- COMMAND [ARGUMENT...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  std::string countFile;
  if (at + 1 < argc && std::strcmp(argv[at], "--count") == 0) {
    countFile = argv[at + 1];
    at += 2;
  }
  if (argc - at < 5 || std::strcmp(argv[at + 3], "--") != 0) return Usage();
  const std::string name = argv[at], action = argv[at + 2];
  const long k = std::strtol(argv[at + 1], nullptr, 10);
  if (action != "remove" && action != "fifo" && action != "folder") return Usage();
  char** command = argv + at + 4;

  const pid_t child = fork();
  if (child < 0) return kCannotFollow;
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kCannotFollow);
    raise(SIGSTOP);
    if (!InstallFilter()) _exit(kCannotFollow);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return kCannotFollow;
  const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                       PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0) {
    kill(child, SIGKILL);
    return kCannotFollow;
  }
  ptrace(PTRACE_CONT, child, nullptr, nullptr);

  std::set<pid_t> known{child};
  long opens = 0;
  int exitCode = kCannotFollow;
  bool replaced = false, failed = false;
  for (;;) {
    const pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no process left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (pid == child) exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      known.erase(pid);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    const int event = status >> 16;
    if (signal == SIGTRAP && event == PTRACE_EVENT_SECCOMP) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_SECCOMP) {
        const bool second = info.seccomp.ret_data == kPathSecond;
        const std::string path = ReadString(pid, info.seccomp.args[second ? 1 : 0]);
        if (LastComponent(path) == name && ++opens == k) {
          const long directory = second ? static_cast<long>(static_cast<int>(info.seccomp.args[0])) : AT_FDCWD;
          replaced = Replace(Reachable(pid, directory, path), action);
          failed = !replaced;
        }
      } else {
        failed = true;
      }
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    } else if (signal == SIGTRAP && event != 0) {
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);  // a process or thread started, a program run
    } else if (signal == SIGSTOP && known.insert(pid).second) {
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);  // a new process or thread, followed from its start
    } else {
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
  }
  if (!countFile.empty()) std::ofstream(countFile) << opens << "\n";
  if (failed || (k > 0 && k <= opens && !replaced)) {
    std::fprintf(stderr, "replace_at_open: the open could not be followed or the file not replaced\n");
    return kCannotFollow;
  }
  return exitCode;
}
