#include "support/mounted_image.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/program_run.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Directories of this process are named labelconv_mount_<pid>_XXXXXX, so that a later
// run can tell which ones a run that no longer exists left behind.
constexpr const char* kDirectoryPrefix = "labelconv_mount_";

struct KindRow {
  FileSystem kind;
  const char* name;
  bool fuse;  // mounted by a driver process of its own
  bool loop;  // needs a loop device under it
  std::array<const char*, 5> tools;  // the one that makes the file system first
};

constexpr KindRow kKinds[] = {
    {FileSystem::fat12, "FAT12", true, false, {"mkfs.vfat", "fusefat", "mdir", "mcopy", "mmd"}},
    {FileSystem::fat16, "FAT16", true, false, {"mkfs.vfat", "fusefat", "mdir", "mcopy", "mmd"}},
    {FileSystem::fat32, "FAT32", true, false, {"mkfs.vfat", "fusefat", "mdir", "mcopy", "mmd"}},
    {FileSystem::exfat, "exFAT", true, true, {"mkfs.exfat", "mount.exfat-fuse"}},
    {FileSystem::ntfs, "NTFS", true, false, {"mkntfs", "ntfs-3g"}},
    // e2fsck repairs an ext4 image after its power failed (Reboot).
    {FileSystem::ext4, "ext4", false, true, {"mkfs.ext4", "e2fsck"}},
    {FileSystem::tmpfs, "tmpfs", false, false, {}},
};

const KindRow& RowOf(FileSystem kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kKinds[0];
}

bool IsFat(FileSystem kind) {
  return kind == FileSystem::fat12 || kind == FileSystem::fat16 || kind == FileSystem::fat32;
}

// What failed and why. Callers that build `what` save errno before they do.
std::string ErrnoText(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The tool's full name, from PATH and the system directories that a user's PATH may
// leave out; "" when it is not installed.
std::string FindTool(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

// Runs a tool to its end; false, with what it said, when it cannot be run or fails.
bool RunTool(const std::string& tool, const std::vector<std::string>& args, std::string& out,
             std::string& error, const std::string& input = "") {
  // mtools without the user's configuration, and without refusing the second FAT entry
  // that fusefat writes for FAT16.
  const std::string env = FindTool("env");
  const std::string full = FindTool(tool);
  if (full.empty() || env.empty()) {
    error = tool + " is not installed";
    return false;
  }
  std::vector<std::string> envArgs = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null", full};
  envArgs.insert(envArgs.end(), args.begin(), args.end());
  const ProgramRun run = RunProgram(env, envArgs, "/", input);
  out = run.out;
  if (run.exitCode == 0) return true;
  std::string command = tool;
  for (const auto& arg : args) command += " " + arg;
  error = command + " failed (exit " + std::to_string(run.exitCode) + ", signal " +
          std::to_string(run.signal) + "): " + run.err + run.out.substr(0, 2000);
  return false;
}

// Mount points as /proc/self/mountinfo lists them (its fifth field, octal escapes undone).
std::vector<std::string> MountPoints() {
  std::vector<std::string> points;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    std::string plain;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    points.push_back(plain);
  }
  return points;
}

bool IsMountPoint(const std::string& path) {
  for (const std::string& point : MountPoints()) {
    if (point == path) return true;
  }
  return false;
}

std::string TemporaryBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A directory removed with everything in it, but never across a mount point: a mount
// that could not be undone keeps its files, and only what lies beside it goes.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  if (IsMountPoint(path + "/disk")) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
      if (entry.path().filename() != "disk") std::filesystem::remove_all(entry.path(), ignored);
    }
    return;
  }
  std::filesystem::remove_all(path, ignored);
}

// What an earlier run that was killed left behind: its mount is undone lazily (its
// driver, told of its parent's death, has usually gone already) and its directory
// removed. Directories of processes that still run are left alone.
void ClearStaleRuns() {
  const std::string base = TemporaryBase();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirectoryPrefix, 0) != 0) continue;
    const pid_t owner = std::atoi(name.c_str() + std::strlen(kDirectoryPrefix));
    if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = entry.path().string();
    if (IsMountPoint(path + "/disk")) umount2((path + "/disk").c_str(), MNT_DETACH);
    RemoveTree(path);
  }
}

bool CanMount() {
  // CAP_SYS_ADMIN (bit 21 of the effective set) is what mount(2) asks for.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
      return (caps >> 21 & 1) != 0;
    }
  }
  return false;
}

// The sizes of the images: FAT12 a 1.44 MB floppy, FAT16 and FAT32 as small as their
// cluster counts allow with mkfs.vfat's defaults, the others a small stick.
std::vector<std::string> MkfsArgs(FileSystem kind, const std::string& image) {
  switch (kind) {
    case FileSystem::fat12: return {"-C", "-F", "12", image, "1440"};
    case FileSystem::fat16: return {"-C", "-F", "16", image, "16384"};
    case FileSystem::fat32: return {"-C", "-F", "32", image, "40960"};
    case FileSystem::exfat: return {image};
    case FileSystem::ntfs: return {"-F", "-Q", image};
    case FileSystem::ext4: return {"-q", "-F", image};
    case FileSystem::tmpfs: return {};
  }
  return {};
}

constexpr off_t kImageBytes = 16 * 1024 * 1024;

// Binds a free loop device to the image. The device clears itself when the last user
// lets it go (the mount, or the driver's process), so that a test that is killed leaves
// none behind; the caller keeps loopFd open until the mount holds the device.
bool AttachLoop(const std::string& image, std::string& device, int& loopFd, std::string& error) {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    error = ErrnoText("/dev/loop-control", errno);
    return false;
  }
  const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) {
    error = ErrnoText(image, errno);
    close(control);
    return false;
  }
  bool attached = false;
  for (int attempt = 0; attempt < 50 && !attached; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      error = ErrnoText("LOOP_CTL_GET_FREE", errno);
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int loop = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) {
      error = ErrnoText(path, errno);
      continue;
    }
    loop_config config{};
    config.fd = file;
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), image.c_str(),
                 LO_NAME_SIZE - 1);
    int result = ioctl(loop, LOOP_CONFIGURE, &config);
    if (result != 0 && (errno == EINVAL || errno == ENOTTY)) {
      // Kernels before 5.8 take the file and the flags in two steps.
      result = ioctl(loop, LOOP_SET_FD, file);
      if (result == 0 && ioctl(loop, LOOP_SET_STATUS64, &config.info) != 0) {
        const int saved = errno;
        ioctl(loop, LOOP_CLR_FD, 0);
        errno = saved;
        result = -1;
      }
    }
    if (result == 0) {
      device = path;
      loopFd = loop;
      attached = true;
      break;
    }
    const int saved = errno;
    close(loop);
    // Another process may take the free device between the two calls.
    if (saved != EBUSY) {
      error = ErrnoText("binding " + path + " to the image", saved);
      break;
    }
  }
  close(file);
  close(control);
  return attached;
}

bool LoopBound(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  return access(("/sys/block/" + name + "/loop/backing_file").c_str(), F_OK) == 0;
}

// Waits until the loop device has let the image go; clears it itself after a while.
bool ReleaseLoop(const std::string& device, std::string& error) {
  const auto deadline = Clock::now() + 5s;
  while (LoopBound(device)) {
    if (Clock::now() > deadline) {
      const int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
      if (loop >= 0) ioctl(loop, LOOP_CLR_FD, 0), close(loop);
      error = device + " was still bound to the image after the unmount";
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Starts the FUSE driver in the foreground as a child, so that its end can be waited
// for. It gets SIGTERM when the test process dies, and then unmounts; a mount that a
// driver killed while it started leaves behind is cleared by the next run.
pid_t StartDriver(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& log, std::string& error) {
  const std::string full = FindTool(tool);
  if (full.empty()) {
    error = tool + " is not installed";
    return -1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(full.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = ErrnoText("fork", errno);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(full.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last lines of the driver's log, for a report.
std::string Tail(const std::string& text) {
  return text.size() <= 1500 ? text : "..." + text.substr(text.size() - 1500);
}

// Waits for a child to end within the time given; false when it still runs.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

const char* FileSystemName(FileSystem kind) { return RowOf(kind).name; }

void PrintTo(FileSystem kind, std::ostream* out) { *out << FileSystemName(kind); }

std::string MissingFor(FileSystem kind) {
  const KindRow& row = RowOf(kind);
  for (const char* tool : row.tools) {
    if (tool != nullptr && FindTool(tool).empty()) return std::string(tool) + " is not installed";
  }
  if (row.fuse) {
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) return ErrnoText("/dev/fuse cannot be opened", errno);
    close(fuse);
  }
  if (row.loop && access("/dev/loop-control", R_OK | W_OK) != 0) {
    return ErrnoText("loop devices cannot be made (/dev/loop-control)", errno);
  }
  // FUSE drivers could mount as another user through fusermount, but unmounting and the
  // cleanup of earlier runs are done with umount2 here, and loop devices and kernel
  // mounts need the right to mount in any case.
  if (!CanMount()) return "the test process may not mount (it lacks CAP_SYS_ADMIN)";
  return "";
}

bool ReadDirectory(const std::string& path, DirectoryContents& contents, std::string& error) {
  contents.clear();
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    const int saved = errno;
    error = ErrnoText("opendir " + path, saved);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (lstat((path + "/" + name).c_str(), &status) != 0) {
      const int saved = errno;
      error = ErrnoText("lstat " + path + "/" + name, saved);
      ok = false;
      break;
    }
    if (S_ISDIR(status.st_mode)) {
      contents[name + "/"] = "";
    } else {
      contents[name] = ReadFile(path + "/" + name);
    }
  }
  closedir(dir);
  return ok;
}

MountedImage::MountedImage(FileSystem kind, std::string directory)
    : kind_(kind), directory_(std::move(directory)) {}

std::unique_ptr<MountedImage> MountedImage::Make(FileSystem kind, const ImageSeed& seed,
                                                 std::string& error, const MountedImage* on) {
  static std::once_flag cleared;
  std::call_once(cleared, ClearStaleRuns);

  const std::string base = on != nullptr ? on->mountPoint() : TemporaryBase();
  std::string pattern = base + "/" + kDirectoryPrefix + std::to_string(getpid()) + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    const int saved = errno;
    error = ErrnoText("mkdtemp " + pattern, saved);
    return nullptr;
  }
  // Mount points are compared with /proc/self/mountinfo, which holds resolved paths.
  char resolved[PATH_MAX];
  if (realpath(pattern.c_str(), resolved) == nullptr) {
    const int saved = errno;
    error = ErrnoText("realpath " + pattern, saved);
    RemoveTree(pattern);
    return nullptr;
  }
  std::unique_ptr<MountedImage> image(new MountedImage(kind, resolved));
  if (mkdir(image->mountPoint().c_str(), 0755) != 0) {
    const int saved = errno;
    error = ErrnoText("mkdir " + image->mountPoint(), saved);
    return nullptr;
  }
  if (!image->Create(seed, error)) return nullptr;
  return image;
}

bool MountedImage::Create(const ImageSeed& seed, std::string& error) {
  std::string out;
  if (kind_ != FileSystem::tmpfs) {
    if (!IsFat(kind_)) {
      const int file = open(image().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (file < 0 || ftruncate(file, seed.imageBytes > 0 ? seed.imageBytes : kImageBytes) != 0) {
        const int saved = errno;
        error = ErrnoText("making " + image(), saved);
        if (file >= 0) close(file);
        return false;
      }
      close(file);
    }
    const std::string mkfs = RowOf(kind_).tools.front();
    if (!RunTool(mkfs, MkfsArgs(kind_, image()), out, error)) return false;
  }
  if (IsFat(kind_)) {
    if (!SeedThroughMtools(seed, error)) return false;
    return Mount(error);
  }
  if (!Mount(error)) return false;
  if (kind_ == FileSystem::ext4 && rmdir((mountPoint() + "/lost+found").c_str()) != 0) {
    const int saved = errno;
    error = ErrnoText("rmdir lost+found", saved);
    return false;
  }
  for (const std::string& dir : seed.directories) {
    if (mkdir((mountPoint() + "/" + dir).c_str(), 0755) != 0) {
      const int saved = errno;
      error = ErrnoText("mkdir " + dir, saved);
      return false;
    }
  }
  for (const auto& [path, bytes] : seed.files) {
    std::ofstream file(mountPoint() + "/" + path, std::ios::binary);
    file << bytes;
    file.close();
    if (!file) {
      error = "cannot write " + path + " on the image";
      return false;
    }
  }
  return true;
}

bool MountedImage::SeedThroughMtools(const ImageSeed& seed, std::string& error) {
  std::string out;
  for (const std::string& dir : seed.directories) {
    if (!RunTool("mmd", {"-i", image(), "::/" + dir}, out, error)) return false;
  }
  for (const auto& [path, bytes] : seed.files) {
    if (!RunTool("mcopy", {"-o", "-i", image(), "-", "::/" + path}, out, error, bytes)) {
      return false;
    }
  }
  return true;
}

bool MountedImage::Mount(std::string& error) {
  if (mounted_) return true;
  const std::string log = directory_ + "/driver.log";
  int loopFd = -1;
  if (RowOf(kind_).loop && !AttachLoop(image(), loopDevice_, loopFd, error)) return false;
  bool ok = true;
  switch (kind_) {
    case FileSystem::fat12:
    case FileSystem::fat16:
    case FileSystem::fat32:
      driver_ = StartDriver("fusefat", {"-f", "-o", "rw+", image(), mountPoint()}, log, error);
      break;
    case FileSystem::exfat:
      // -d keeps it in the foreground (and logs every request).
      driver_ = StartDriver("mount.exfat-fuse", {"-d", loopDevice_, mountPoint()}, log, error);
      break;
    case FileSystem::ntfs:
      driver_ = StartDriver("ntfs-3g",
                            {"-o", options_.empty() ? "no_detach" : "no_detach," + options_,
                             image(), mountPoint()},
                            log, error);
      break;
    case FileSystem::ext4:
      ok = mount(loopDevice_.c_str(), mountPoint().c_str(), "ext4", 0,
                 options_.empty() ? nullptr : options_.c_str()) == 0;
      if (!ok) {
        const int saved = errno;
        error = ErrnoText("mount ext4 " + loopDevice_, saved);
      }
      break;
    case FileSystem::tmpfs:
      ok = mount("labelconv", mountPoint().c_str(), "tmpfs", 0, "size=16m,mode=0755") == 0;
      if (!ok) error = ErrnoText("mount tmpfs", errno);
      break;
  }
  if (RowOf(kind_).fuse) {
    ok = driver_ > 0;
    const auto deadline = Clock::now() + 10s;
    while (ok && !IsMountPoint(mountPoint())) {
      int status = 0;
      if (waitpid(driver_, &status, WNOHANG) == driver_) {
        driver_ = -1;
        error = "the driver ended before it mounted: " + Tail(ReadFile(log));
        ok = false;
      } else if (Clock::now() > deadline) {
        error = "the driver did not mount within 10 s: " + Tail(ReadFile(log));
        ok = false;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
  }
  // From here the mount (or the driver) holds the loop device; it goes with them.
  if (loopFd >= 0) close(loopFd);
  mounted_ = ok;
  if (!ok) {
    std::string ignored;
    if (driver_ > 0) {
      kill(driver_, SIGTERM);
      int status = 0;
      if (!WaitFor(driver_, 5s, status)) kill(driver_, SIGKILL), waitpid(driver_, &status, 0);
      driver_ = -1;
    }
    if (!loopDevice_.empty()) ReleaseLoop(loopDevice_, ignored), loopDevice_.clear();
  }
  return ok;
}

// ext4's shutdown request, as <linux/fs.h> has it from Linux 6.x on (older headers lack
// it): stop the file system at once; NOLOGFLUSH leaves out even the journal's pending
// transaction.
constexpr unsigned long kShutdownRequest = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kShutdownNoLogFlush = 0x2;

bool MountedImage::PowerFails(std::string& error) {
  if (RowOf(kind_).fuse && mounted_ && driver_ > 0) {
    // Whatever the driver keeps in its own memory goes with it; what it wrote to its
    // device or image waits in the page cache of the ext4 image under it, to be lost
    // there with the power unless the driver synced it.
    kill(driver_, SIGKILL);
    int status = 0;
    waitpid(driver_, &status, 0);
    driver_ = -1;
    umount2(mountPoint().c_str(), MNT_DETACH);
    mounted_ = false;
    bool ok = true;
    if (!loopDevice_.empty()) ok = ReleaseLoop(loopDevice_, error), loopDevice_.clear();
    return ok;
  }
  if (kind_ != FileSystem::ext4 || !mounted_) {
    error = "a power cut is made on a mounted ext4 image or FUSE driver only";
    return false;
  }
  const int at = open(mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    error = ErrnoText("open " + mountPoint(), errno);
    return false;
  }
  std::uint32_t flags = kShutdownNoLogFlush;
  const bool cut = ioctl(at, kShutdownRequest, &flags) == 0;
  const int saved = errno;
  close(at);
  if (!cut) error = ErrnoText("FS_IOC_SHUTDOWN", saved);
  return cut;
}

bool MountedImage::Reboot(std::string& error) {
  if (!Unmount(error)) return false;
  // e2fsck's exit status 1 and 2 say it repaired something; 4 and up that it could not.
  const int status = system(("e2fsck -fy '" + image() + "' >'" + directory_ + "/fsck.log' 2>&1").c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 4) {
    error = "e2fsck could not repair the image: " + Tail(ReadFile(directory_ + "/fsck.log"));
    return false;
  }
  return Mount(error);
}

bool MountedImage::Unmount(std::string& error) {
  if (!mounted_) return true;
  bool ok = true;
  // The program has ended, but a file manager or the kernel's own work may hold the
  // mount for a moment.
  const auto deadline = Clock::now() + 3s;
  while (umount2(mountPoint().c_str(), 0) != 0) {
    const int saved = errno;
    if (saved == EINVAL && !IsMountPoint(mountPoint())) break;
    if (saved != EBUSY || Clock::now() > deadline) {
      error = ErrnoText("umount " + mountPoint(), saved) + "; detached lazily";
      umount2(mountPoint().c_str(), MNT_DETACH);
      ok = false;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  mounted_ = false;
  if (driver_ > 0) {
    // fusefat in particular goes on writing the image for a moment after the unmount.
    int status = 0;
    if (!WaitFor(driver_, 30s, status)) {
      kill(driver_, SIGTERM);
      if (!WaitFor(driver_, 5s, status)) kill(driver_, SIGKILL), waitpid(driver_, &status, 0);
      error += "the driver did not end within 30 s of the unmount; ";
      ok = false;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      error += "the driver ended with status " + std::to_string(status) + ": " +
               Tail(ReadFile(directory_ + "/driver.log"));
      ok = false;
    }
    driver_ = -1;
  }
  if (!loopDevice_.empty()) {
    std::string loopError;
    if (!ReleaseLoop(loopDevice_, loopError)) error += loopError, ok = false;
    loopDevice_.clear();
  }
  return ok;
}

MountedImage::~MountedImage() {
  std::string ignored;
  Unmount(ignored);
  RemoveTree(directory_);
}

bool MountedImage::ReadBack(const std::string& relative, DirectoryContents& contents,
                            std::string& error) {
  const std::string path = relative.empty() ? mountPoint() : mountPoint() + "/" + relative;
  if (kind_ == FileSystem::tmpfs) return ReadDirectory(path, contents, error);
  if (!Unmount(error)) return false;
  if (IsFat(kind_)) return ReadBackThroughMtools(relative, contents, error);
  // A driver process of its own, or a fresh kernel mount: nothing cached survives.
  if (!Mount(error)) return false;
  const bool read = ReadDirectory(path, contents, error);
  return Unmount(error) && read;
}

bool MountedImage::ReadBackThroughMtools(const std::string& relative,
                                         DirectoryContents& contents, std::string& error) {
  contents.clear();
  const std::string dir = relative.empty() ? "::" : "::/" + relative;
  std::string listing;
  // Bare listing: one full name a line, the long name where the entry has one, a "/"
  // behind directories; -a shows hidden and system files too.
  if (!RunTool("mdir", {"-a", "-b", "-i", image(), dir}, listing, error)) return false;
  const std::string prefix = relative.empty() ? "::/" : "::/" + relative + "/";
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.rfind(prefix, 0) != 0) {
      error = "unexpected line from mdir: " + line;
      return false;
    }
    const std::string name = line.substr(prefix.size());
    if (name.back() == '/') {
      contents[name] = "";
      continue;
    }
    std::string bytes;
    if (!RunTool("mcopy", {"-n", "-i", image(), line, "-"}, bytes, error)) return false;
    contents[name] = bytes;
  }
  return true;
}

}  // namespace test
