// Runs a command and replaces one of the files it reads at the moment it
// opens that file for the K-th time, as another program or a crash can do
// while a command runs: the file is removed, or a FIFO or a folder takes
// its place, just before the open; or the file stays and a read of it
// fails, as on a failing disk or network file system; or another program
// acts then (a shell command, which the open waits for). The command, its
// threads and the processes it starts are followed by a seccomp filter that
// hands every open (and, for a failing read, every read) to this program,
// which looks at the path and lets the call go on (no tracer is attached:
// the command's own sanitizers keep theirs).
//
//   replace_at_open [--count FILE] NAME K ACTION -- COMMAND [ARGUMENT...]
//
// NAME is the last component of the paths whose opens are counted; at
// their K-th open (from 1; 0 for none) ACTION happens: remove, fifo or
// folder; or fail-read, by which the second read of the file opened then
// fails with EIO (the first one has read a part of it, or all of a small
// file, and what follows is lost); or run=SHELL-COMMAND, which this program
// runs (sh -c) while the open waits, the file left as it is. With --count, FILE receives the number
// of those opens when the command has ended. The exit code is the command's (128 + the signal that
// ended it); 125 when the command cannot be followed here.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kCannotFollow = 125;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "replace_at_open knows the system calls of x86-64 and AArch64 only"
#endif

// The system calls that open a file, and that read one.
constexpr long kOpenCalls[] = {
#ifdef __NR_open
    __NR_open,
#endif
#ifdef __NR_openat2
    __NR_openat2,
#endif
    __NR_openat};
constexpr long kReadCalls[] = {__NR_read, __NR_readv, __NR_pread64, __NR_preadv, __NR_preadv2};

bool IsRead(long call) { return std::find(std::begin(kReadCalls), std::end(kReadCalls), call) != std::end(kReadCalls); }

// Hands every open, openat and openat2, and with `reads` every read, to the
// listener it returns; -1 when the filter cannot be installed.
int InstallFilter(bool reads) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const auto notify = [&filter](long call) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  };
  for (const long call : kOpenCalls) notify(call);
  if (reads)
    for (const long call : kReadCalls) notify(call);
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// A one-byte message with room for one descriptor, as sent and received.
struct DescriptorMessage {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  DescriptorMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

bool SendDescriptor(int socket, int descriptor) {
  DescriptorMessage sent;
  cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
  return sendmsg(socket, &sent.message, 0) == 1;
}

int ReceiveDescriptor(int socket) {
  DescriptorMessage received;
  if (recvmsg(socket, &received.message, 0) != 1) return -1;
  cmsghdr* header = CMSG_FIRSTHDR(&received.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int descriptor = -1;
  std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
  return descriptor;
}

// The NUL-ended string at `address` in the memory of process `pid`.
std::string ReadString(pid_t pid, std::uint64_t address) {
  const std::string memory = "/proc/" + std::to_string(pid) + "/mem";
  const int file = open(memory.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  if (file < 0) return text;
  char chunk[256];
  while (text.size() < 8192) {
    const ssize_t got = pread(file, chunk, sizeof chunk, static_cast<off_t>(address + text.size()));
    if (got <= 0) break;
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    if (end != nullptr) {
      text.append(chunk, static_cast<const char*>(end) - chunk);
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(file);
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

// What the descriptor `descriptor` of process `pid` names.
std::string DescriptorPath(pid_t pid, long descriptor) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

constexpr char kRun[] = "run=";

bool Replace(const std::string& path, const std::string& action) {
  if (action.rfind(kRun, 0) == 0) return std::system(action.substr(sizeof kRun - 1).c_str()) == 0;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  if (action == "fifo") return mkfifo(path.c_str(), 0644) == 0;
  if (action == "folder") return mkdir(path.c_str(), 0755) == 0;
  return action == "remove";
}

int Usage() {
  std::fprintf(stderr,
               "usage: replace_at_open [--count FILE] NAME K remove|fifo|folder|fail-read|run=SHELL-COMMAND -- COMMAND "
               "[ARGUMENT...]\n");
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
  const bool failRead = action == "fail-read";
  if (action != "remove" && action != "fifo" && action != "folder" && !failRead && action.rfind(kRun, 0) != 0)
    return Usage();
  char** command = argv + at + 4;

  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return kCannotFollow;
  const pid_t child = fork();
  if (child < 0) return kCannotFollow;
  if (child == 0) {
    close(channel[0]);
    const int listener = InstallFilter(failRead);
    // Without the filter the command would run unwatched: it is not run.
    if (listener < 0 || !SendDescriptor(channel[1], listener)) _exit(kCannotFollow);
    close(listener);
    close(channel[1]);
    execvp(command[0], command);
    _exit(127);
  }
  close(channel[1]);
  const int listener = ReceiveDescriptor(channel[0]);
  close(channel[0]);
  int status = 0;
  if (listener < 0) {
    waitpid(child, &status, 0);
    return kCannotFollow;
  }

  long opens = 0, reads = 0;
  bool replaced = false, failed = false, ended = false, armed = false;
  seccomp_notif_sizes sizes{};
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) failed = true;
  std::string request(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)), '\0');
  std::string response(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)), '\0');
  while (!ended && !failed) {
    pollfd watch{listener, POLLIN, 0};
    const int ready = poll(&watch, 1, 100);
    if (ready == 0 || (ready > 0 && (watch.revents & POLLIN) == 0)) {
      // The command may have ended (a listener without processes left need
      // not say so).
      if (waitpid(child, &status, WNOHANG) == child) ended = true;
      continue;
    }
    if (ready < 0) {
      if (errno != EINTR) failed = true;
      continue;
    }
    std::fill(request.begin(), request.end(), '\0');
    auto* notice = reinterpret_cast<seccomp_notif*>(request.data());
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, notice) != 0) {
      if (errno != EINTR && errno != ENOENT) failed = true;
      continue;
    }
    const auto pid = static_cast<pid_t>(notice->pid);
    bool failThis = false;
    if (IsRead(static_cast<long>(notice->data.nr))) {
      // The second read of the file opened at the K-th open fails.
      if (armed &&
          LastComponent(DescriptorPath(pid, static_cast<long>(static_cast<int>(notice->data.args[0])))) == name &&
          ++reads == 2) {
        failThis = replaced = true;
        armed = false;
      }
    } else {
#ifdef __NR_open
      const bool first = notice->data.nr == __NR_open;
#else
      const bool first = false;
#endif
      const std::string path = ReadString(pid, notice->data.args[first ? 0 : 1]);
      if (LastComponent(path) == name && ++opens == k) {
        if (failRead) {
          armed = true;
        } else {
          const long directory = first ? AT_FDCWD : static_cast<long>(static_cast<int>(notice->data.args[0]));
          replaced = Replace(Reachable(pid, directory, path), action);
          failed = !replaced;
        }
      }
    }
    std::fill(response.begin(), response.end(), '\0');
    auto* answer = reinterpret_cast<seccomp_notif_resp*>(response.data());
    answer->id = notice->id;
    answer->flags = failThis ? 0 : SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    answer->error = failThis ? -EIO : 0;
    // A process that ended while its open waited has no answer to take.
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, answer) != 0 && errno != ENOENT) failed = true;
  }
  close(listener);  // opens still waiting, of an abandoned command, fail
  if (!ended) waitpid(child, &status, 0);
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!countFile.empty()) std::ofstream(countFile) << opens << "\n";
  if (failed || (k > 0 && k <= opens && !replaced)) {
    std::fprintf(stderr, "replace_at_open: the opens could not be followed, or the file not replaced or read twice\n");
    return kCannotFollow;
  }
  if (exitCode == kCannotFollow) std::fprintf(stderr, "replace_at_open: the filter could not be installed here\n");
  return exitCode;
}
