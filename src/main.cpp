// kelbright: the game runtime.
//
// Parses the command line, refuses a second instance, sets up the platform
// (an SDL window, or an invisible one for --headless runs), then drives the
// main window's 1 ms timer until the window closes.
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "archive/TextUtil.h"
#include "display/DirectXPack.h"
#include "graphics/ARGB8888CellDraw.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/HeadlessMessageBox.h"
#include "platform/HeadlessWindow.h"
#include "platform/InstanceLock.h"
#include "platform/NullClipboard.h"
#include "platform/SdlAudio.h"
#include "platform/SdlClipboard.h"
#include "platform/SdlMessageBox.h"
#include "platform/SdlWindow.h"
#include "platform/XdgDirs.h"
#include "shell/CommandLine.h"
#include "shell/Form1.h"
#include "shell/Language.h"
#include "shell/LocaleMessage.h"
#include "shell/Screenshot.h"
#include "shell/ScriptedInput.h"
#include "shell/SystemData.h"

namespace {

// Set from a signal handler, so the handler does nothing but an atomic store; the main loop polls
// and clears it.
std::atomic<bool> gStopRequested{false};

void OnStopSignal(int) { gStopRequested = true; }

// The path of the running binary, read from /proc/self/exe; an empty path when the link cannot be
// read.
std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

// Lowercase hex, high nibble first, so a 32-byte SHA-256 digest gives 64 characters; an empty
// string when the file cannot be read or hashing fails.
std::string Sha256Hex(const std::filesystem::path& file) {
  auto bytes = kel::ReadWholeFile(file);
  if (!bytes) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes->data(), bytes->size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

int ShowVersion(bool headless) {
  const std::filesystem::path exe = ExecutablePath();
  const std::string report = std::string("ApplicationName=") + kel::kApplicationName + "\n" +
                             "RunFilename=" + exe.string() + "\n" + "BinaryHash(SHA256)=" + Sha256Hex(exe) +
                             "\n" + "BuildRevision=" + std::to_string(kel::kBuildRevision) + "\n";
  std::fputs(report.c_str(), stdout);
  // The report has already gone to stdout and the answer is 0 either way; a 1 x 1 window is opened
  // so the clipboard can be used, and the note on stderr appears only when both steps succeed.
  if (!headless) {
    kel::SdlWindow window;
    kel::SdlClipboard clipboard;
    if (window.Create(u"", 1, 1, true) && clipboard.SetText(kel::Utf8ToUtf16(report)))
      std::fputs("version info write to clipboard.\n", stderr);
  }
  return 0;
}

}  // namespace

// Exit status is 2 for every setup failure, 0 after the version report, and otherwise what the
// form reports once the window closes.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<kel::TCommandLine> cl = kel::ParseCommandLine(args, error);
  if (!cl) {
    std::fprintf(stderr, "kelbright: %s\n", error.c_str());
    return 2;
  }
  if (cl->Version) return ShowVersion(cl->Headless);

  const std::filesystem::path exe = ExecutablePath();
  std::error_code ec;
  // Without a game folder on the command line the binary's own folder is used; the path is made
  // absolute and canonical before it must name an existing directory.
  std::filesystem::path gameDir = cl->GameDir.empty() ? exe.parent_path() : std::filesystem::path(cl->GameDir);
  gameDir = std::filesystem::weakly_canonical(std::filesystem::absolute(gameDir, ec), ec);
  if (ec || !std::filesystem::is_directory(gameDir)) {
    std::fprintf(stderr, "kelbright: the game folder %s does not exist\n", gameDir.string().c_str());
    return 2;
  }

  kel::TScriptedInput input;
  if (!cl->InputFile.empty()) {
    auto text = kel::ReadWholeFile(cl->InputFile, 64ull << 20);
    if (!text) {
      std::fprintf(stderr, "kelbright: cannot read the input file %s\n", cl->InputFile.c_str());
      return 2;
    }
    if (!input.Parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), error)) {
      std::fprintf(stderr, "kelbright: %s: %s\n", cl->InputFile.c_str(), error.c_str());
      return 2;
    }
  }

  // The platform: real window and boxes, or invisible ones that never block.
  std::unique_ptr<kel::IClock> clock;
  std::unique_ptr<kel::IWindow> window;
  std::unique_ptr<kel::IMessageBox> boxes;
  std::unique_ptr<kel::IClipboard> clipboard;
  std::unique_ptr<kel::IAudioOutput> audio;
  // Non-null only in headless runs; the frame loop uses them only behind a stepClock check.
  kel::ManualClock* stepClock = nullptr;
  kel::HeadlessWindow* headlessWindow = nullptr;
  if (cl->Headless) {
    auto c = std::make_unique<kel::ManualClock>(1000, kel::ManualClock::SleepMode::Ignore);
    stepClock = c.get();
    clock = std::move(c);
    auto w = std::make_unique<kel::HeadlessWindow>();
    headlessWindow = w.get();
    window = std::move(w);
    boxes = std::make_unique<kel::HeadlessMessageBox>(cl->Answer);
    clipboard = std::make_unique<kel::NullClipboard>();
  } else {
    clock = std::make_unique<kel::MonotonicClock>();
    auto w = std::make_unique<kel::SdlWindow>();
    if (!w->Create(u"KELBRIGHT", 800, 600, true, &error)) {
      std::fprintf(stderr, "kelbright: cannot open a window: %s\n", error.c_str());
      return 2;
    }
    window = std::move(w);
    boxes = std::make_unique<kel::SdlMessageBox>();
    clipboard = std::make_unique<kel::SdlClipboard>();
    audio = std::make_unique<kel::TSdlAudio>();
  }
  // TPlatform holds raw pointers; the owning unique_ptrs are declared before form, so they are
  // destroyed after it. audio stays null in headless runs.
  const kel::TPlatform platform{clock.get(), window.get(), boxes.get(), clipboard.get(), audio.get()};

  // Headless runs mix their sound by hand, one frame's worth per frame, and
  // may keep it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> audioOut(nullptr, &std::fclose);
  if (!cl->AudioOut.empty()) {
    audioOut.reset(std::fopen(cl->AudioOut.c_str(), "wb"));
    if (!audioOut) {
      std::fprintf(stderr, "kelbright: cannot write the audio file %s\n", cl->AudioOut.c_str());
      return 2;
    }
  }
  // Sample frames mixed so far; each frame mixes only the difference up to its own end.
  int64_t mixedFrames = 0;
  std::vector<int16_t> mix;

  // One runtime per program name at a time.
  const kel::TXdgDirs xdg = kel::TXdgDirs::FromEnvironment();
  kel::TInstanceLock lock;
  // The executable's file name, lower-cased, names the lock, so binaries under different names get
  // different locks.
  const std::string lockName = "application_" + kel::LowerAscii(exe.filename().string());
  switch (lock.Acquire(lockName, xdg.RuntimeDir.string())) {
    case kel::TInstanceLock::TResult::irAcquired:
      break;
    case kel::TInstanceLock::TResult::irAlreadyRunning: {
      // Said in the player's language when the message table is there.
      kel::TLocaleMessage messages(kel::TLanguage::User());
      // The key itself is shown when the message table is missing or has no text for it.
      std::u16string text = u"app_alreadyrunning";
      if (messages.LoadFromFile(exe.parent_path() / "engine_message.u.txt").Ok) {
        const std::u16string t = messages.Message(std::string_view("app_alreadyrunning"), true, false);
        if (!t.empty()) text = t;
      }
      boxes->ShowError(u"KELBRIGHT", text);
      return 2;
    }
    // Without a lock the run still goes on; only the reason is printed.
    case kel::TInstanceLock::TResult::irError:
      std::fprintf(stderr, "kelbright: cannot take the single-instance lock: %s\n", lock.ErrorText().c_str());
      break;
  }

  // Both signals end the run through form.Halt in the loop rather than inside the handler.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  kel::TForm1 form(platform, gameDir, xdg, kel::TForm1::TOptions{cl->BltDialog, exe.parent_path()});
  if (!form.FormCreate()) return 2;

  int64_t frame = 0;
  std::vector<kel::TWindowEvent> due;
  while (!form.Closed()) {
    // exchange clears the request, so each later signal triggers Halt again.
    if (gStopRequested.exchange(false)) form.Halt();
    // Until the form has started up no frame is counted: the headless clock stays still, and no
    // shots or sound are taken.
    const bool frameTick = form.StartedUp();
    if (frameTick && stepClock) {
      // Headless: every frame is exactly one fixed step, its input queued first.
      stepClock->Advance(uint64_t(cl->FrameMs));
      due.clear();
      input.TakeDue(frame, due);
      for (kel::TWindowEvent e : due) {
        // Scripted input speaks game coordinates; the window takes its own.
        const bool pointer = e.Kind == kel::TWindowEventKind::weMouseMove ||
                             e.Kind == kel::TWindowEventKind::weMouseDown ||
                             e.Kind == kel::TWindowEventKind::weMouseUp;
        if (pointer && form.DX()) {
          // Without a display the scripted coordinates are pushed unchanged.
          const kel::TDisplayPoint p = form.DX()->GetSrcToScreenPos(e.X, e.Y, false);
          e.X = p.X, e.Y = p.Y;
        }
        headlessWindow->PushEvent(e);
      }
    }
    // The scripted events queued above are handled here together with any others, before the timer
    // tick.
    for (kel::TWindowEvent e; window->PollEvent(e);) form.HandleEvent(e);
    form.Timer1Timer();
    // A frame whose tick closed the form is neither shot, mixed nor counted.
    if (!frameTick || form.Closed()) continue;
    for (const kel::TShotRequest& shot : cl->Shots) {
      if (shot.Frame != frame) continue;
      // The composed picture of the frame, at game resolution and opaque.
      const kel::TARGB8888& picture = form.KEL()->Cell().Surface();
      const int32_t w = picture.Width(), h = picture.Height();
      std::vector<uint32_t> pixels(size_t(w) * size_t(h));
      for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = picture.BMP()->ScanLine(y);
        // OR with 0xFF000000 sets alpha to 255, so the saved picture is opaque whatever the
        // surface's top byte holds.
        for (int32_t x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = row[x] | 0xFF000000u;
      }
      // A failed shot is logged through form.Errors and the run continues.
      if (!kel::SavePng(shot.File, w, h, pixels, &error))
        form.Errors().Write(u"shot:" + kel::Utf8ToUtf16(shot.File) + u":" + kel::Utf8ToUtf16(error));
    }
    if (stepClock && form.DDSD()) {
      // The sound of this frame: up to the frame's end on the 44,100 Hz clock.
      const int64_t mixDue = (frame + 1) * int64_t(cl->FrameMs) * kel::TDDSD::kRate / 1000;
      const int32_t n = int32_t(mixDue - mixedFrames);
      // Two 16-bit values per sample frame, hence the 4-byte element size written below.
      mix.resize(size_t(n) * 2);
      form.DDSD()->Mix(mix.data(), n);
      mixedFrames = mixDue;
      // After a short write the error is logged once and the file closed, so later frames keep
      // mixing but write nothing.
      if (audioOut && std::fwrite(mix.data(), 4, size_t(n), audioOut.get()) != size_t(n)) {
        form.Errors().Write(u"audio-out:" + kel::Utf8ToUtf16(cl->AudioOut) + u":write failed");
        audioOut.reset();
      }
    }
    ++frame;
    // With Frames = N, Halt is called once frames 0 to N - 1 have completed; the loop then runs
    // until the form reports Closed.
    if (cl->Frames && frame >= *cl->Frames) form.Halt();
  }
  form.FormDestroy();
  // The startup error text is printed only in windowed runs.
  if (form.StartupFailed() && !cl->Headless) std::fprintf(stderr, "%s\n", kel::Utf16ToUtf8(form.StartupErrorText()).c_str());
  return form.ExitStatus();
}
