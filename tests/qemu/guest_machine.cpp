// Starting, watching and stopping the test guest's QEMU.
#include "guest_machine.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qemu_test {
namespace {

// Sleeps a little while polling for a guest.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// True while a wait that began at start has lasted less than limit_s seconds.
bool WithinSeconds(std::chrono::steady_clock::time_point start, int limit_s) {
  return std::chrono::steady_clock::now() - start < std::chrono::seconds(limit_s);
}

// The text of a file, or an empty text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

GuestMachine::GuestMachine(const std::string& dir, const GuestOptions& options) : dir_(dir) {
  std::filesystem::copy_file(options.image, dir_ + "/guest.img",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> args = {
      QUANDREL_QEMU, "-accel", "tcg", "-display", "none", "-nodefaults", "-no-reboot",
      "-device", "VGA", "-m", options.ram,
      "-object", "memory-backend-file,id=ram0,size=" + options.ram + ",mem-path=" + ram_path() +
                     (options.share_ram ? ",share=on" : ",share=off"),
      "-machine", options.machine + ",memory-backend=ram0",
      "-drive", "file=" + dir_ + "/guest.img,format=raw,if=ide",
      "-qmp", "unix:" + driver_socket() + ",server=on,wait=off",
      "-qmp", "unix:" + dir_ + "/test.sock,server=on,wait=off"};
  if (options.stopped) args.push_back("-S");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string log = dir_ + "/qemu.log";
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out) dup2(fileno(out), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

GuestMachine::~GuestMachine() { Kill(); }

void GuestMachine::Kill() {
  monitor_.Close();
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool GuestMachine::WaitReady(std::string* why) {
  if (!WaitMonitor(why)) return false;
  auto start = std::chrono::steady_clock::now();
  while (WithinSeconds(start, 20)) {
    std::vector<uint8_t> ready = Xp(kReadyTextAt, sizeof(kReadyText) - 1);
    if (std::string(ready.begin(), ready.end()) == kReadyText) return true;
    Pause();
  }
  *why = "the guest did not write its ready text; QEMU said: " + ReadText(dir_ + "/qemu.log");
  return false;
}

bool GuestMachine::WaitMonitor(std::string* why) {
  auto start = std::chrono::steady_clock::now();
  std::string reason = "QEMU's test socket never answered";
  while (!monitor_.ready() && WithinSeconds(start, 20)) {
    if (monitor_.Connect(dir_ + "/test.sock", &reason)) break;
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      reason = "QEMU ended";
      break;
    }
    Pause();
  }
  if (monitor_.ready()) return true;
  *why = reason + "; QEMU said: " + ReadText(dir_ + "/qemu.log");
  return false;
}

std::vector<uint8_t> GuestMachine::Xp(uint64_t address, int count) {
  std::string text, why;
  std::vector<uint8_t> bytes;
  char line_text[64];
  std::snprintf(line_text, sizeof(line_text), "xp /%dxb 0x%llx", count,
                static_cast<unsigned long long>(address));
  if (!monitor_.HumanCommand(line_text, &text, &why)) {
    return bytes;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(':') == std::string::npos) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

std::string GuestMachine::MemoryMap() {
  std::string text, why;
  return monitor_.HumanCommand("info mtree -f", &text, &why) ? text : "";
}

bool GuestMachine::Continue(std::string* why) {
  nlohmann::json ignored;
  return monitor_.Execute("cont", nullptr, &ignored, why);
}

void GuestMachine::Quit() {
  nlohmann::json ignored;
  std::string why;
  monitor_.Execute("quit", nullptr, &ignored, &why);
  monitor_.Close();
  auto start = std::chrono::steady_clock::now();
  while (pid_ > 0 && WithinSeconds(start, 10)) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    else Pause();
  }
  Kill();
}

bool GuestMachine::Stop(std::string* why) {
  nlohmann::json ignored;
  return monitor_.Execute("stop", nullptr, &ignored, why);
}

bool GuestMachine::Dump(const std::string& path, bool paging, std::string* why) {
  nlohmann::json ignored;
  return monitor_.Execute("dump-guest-memory", {{"paging", paging}, {"protocol", "file:" + path}},
                          &ignored, why);
}

void GuestMachine::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void GuestMachine::Thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace qemu_test
