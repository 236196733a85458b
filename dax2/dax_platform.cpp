#include "dax2/dax_platform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

std::mutex g_box_mutex;
bool g_mode_set = false;
DaxMsgBoxMode g_mode = DaxMsgBoxMode::Stderr;
DaxMsgBoxHook g_hook;
DaxNativeMsgBox g_native = nullptr;

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

DaxMsgBoxMode daxMsgBoxModeFromEnvironment() {
    if (const char* v = std::getenv("DAX_MSGBOX")) {
        if (std::strcmp(v, "native") == 0) {
            return DaxMsgBoxMode::Native;
        }
        if (std::strcmp(v, "stderr") == 0) {
            return DaxMsgBoxMode::Stderr;
        }
        if (std::strcmp(v, "silent") == 0) {
            return DaxMsgBoxMode::Silent;
        }
    }
    if (envSet("CI") || (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY"))) {
        return DaxMsgBoxMode::Stderr;
    }
    return DaxMsgBoxMode::Native;
}

namespace {

const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

}  // namespace

DaxMsgBoxMode daxMsgBoxMode() {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    if (!g_mode_set) {
        g_mode = daxMsgBoxModeFromEnvironment();
        g_mode_set = true;
    }
    return g_mode;
}

void daxSetMsgBoxMode(DaxMsgBoxMode mode) {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    g_mode = mode;
    g_mode_set = true;
}

void daxSetMsgBoxHook(DaxMsgBoxHook hook) {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    g_hook = std::move(hook);
}

bool daxHasMsgBoxHook() {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    return static_cast<bool>(g_hook);
}

void daxSetNativeMsgBox(DaxNativeMsgBox box) {
    std::lock_guard<std::mutex> lock(g_box_mutex);
    g_native = box;
}

int daxMessageBox(const char* title, const char* heading, const char* text, int flags) {
    title = title ? title : "";
    heading = heading ? heading : "";
    text = text ? text : "";
    DaxMsgBoxHook hook;
    DaxNativeMsgBox native = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_box_mutex);
        hook = g_hook;
        native = g_native;
    }
    if (hook) {
        return hook(title, heading, text, flags);
    }
    DaxMsgBoxMode mode = daxMsgBoxMode();
    // Without a box that can be shown the text still reaches the user on
    // stderr.
    if (mode == DaxMsgBoxMode::Native && native) {
        int pressed = native(title, heading, text, flags);
        if (pressed != kDaxMsgBoxNotShown) {
            return pressed;
        }
    }
    if (mode != DaxMsgBoxMode::Silent) {
        std::fprintf(stderr, "%s: %s\n", title, text);
        std::fflush(stderr);
    }
    return 0;
}

uint64_t daxPerfCounter() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t daxPerfFrequency() { return 1000000000ull; }

uint32_t daxMonotonicMs() {
    auto d = std::chrono::steady_clock::now() - g_start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

uint32_t daxThreadCpuMs() {
    struct timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return daxMonotonicMs();
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t daxRealTime() {
    // Hundredths of a second since 1970, from whole milliseconds, as the
    // seconds-plus-milliseconds clock it stands for would give them.
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    double t = (static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) * 0.001) * 100.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
}

int64_t daxUnixTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void daxSleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void* daxAllocLarge(size_t bytes) {
    // A large page is 2 MiB on the machines the game runs on; smaller
    // tables gain nothing from one.
    constexpr size_t kLargePage = size_t(2) << 20;
    if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX - kLargePage) return nullptr;
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
#ifdef MADV_HUGEPAGE
    // Only advice: where large pages are off the table works as before.
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void daxFreeLarge(void* p) { std::free(p); }

std::string daxExecutablePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return "";
    }
    buf[n] = 0;
    return buf;
}

std::string daxExecutableDir() {
    std::string p = daxExecutablePath();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    return p.substr(0, slash + 1);
}

// --- the signals that end the program -----------------------------------------

namespace {

const int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kEndSignalKinds = sizeof(kEndSignals) / sizeof(kEndSignals[0]);

// What the handler touches: lock-free atomics only, so that it may run in
// any thread at any point (a save's write included) without a lock.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free counters");
std::atomic<int> g_end_first{0};
std::atomic<int> g_end_count{0};
std::atomic<bool> g_end_active{false};
// The handling each signal had before, and whether it is caught now.
struct sigaction g_end_previous[kEndSignalKinds];
bool g_end_caught[kEndSignalKinds] = {};

void setDefault(int sig) {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Only counts: the game loop sees the count. Whichever thread the system
// picks runs it; SA_RESTART lets the call it interrupted go on, so a save
// being written on that thread is not disturbed.
extern "C" void onEndSignal(int sig) {
    const int saved_errno = errno;
    int none = 0;
    g_end_first.compare_exchange_strong(none, sig);
    const int n = g_end_count.fetch_add(1) + 1;
    if (n == DaxEndSignals::kEndAtOnce - 1) {
        static const char kAgain[] =
            "the program is ending, a running game kept as the last save first; a third signal ends it at once\n";
        const ssize_t written = write(STDERR_FILENO, kAgain, sizeof(kAgain) - 1);
        (void)written;
    } else if (n >= DaxEndSignals::kEndAtOnce) {
        // The signal is held while its handler runs: raised again with its
        // default action, it ends the process as soon as the handler returns.
        setDefault(sig);
        raise(sig);
    }
    errno = saved_errno;
}

// Set once as the program starts; made on first use and never destroyed,
// so that no destructor of another file finds it gone.
std::string& programDirOverride() {
    static std::string* dir = new std::string;
    return *dir;
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

DaxEndSignals::DaxEndSignals() {
    g_end_first.store(0);
    g_end_count.store(0);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndSignals) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kEndSignalKinds; ++i) {
        g_end_caught[i] = false;
        if (sigaction(kEndSignals[i], nullptr, &g_end_previous[i]) != 0) continue;
        // Ignored on purpose by whoever started the program (nohup ignores
        // SIGHUP, a script's background job SIGINT): it stays ignored.
        if (!(g_end_previous[i].sa_flags & SA_SIGINFO) && g_end_previous[i].sa_handler == SIG_IGN) continue;
        g_end_caught[i] = sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
    g_end_active.store(true);
}

DaxEndSignals::~DaxEndSignals() {
    g_end_active.store(false);
    for (int i = 0; i < kEndSignalKinds; ++i) {
        if (g_end_caught[i]) sigaction(kEndSignals[i], &g_end_previous[i], nullptr);
        g_end_caught[i] = false;
    }
}

int DaxEndSignals::pending() { return g_end_active.load() ? g_end_first.load() : 0; }

int DaxEndSignals::caught() { return g_end_first.load(); }

int DaxEndSignals::count() { return g_end_count.load(); }

const char* DaxEndSignals::name(int sig) {
    switch (sig) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal";
    }
}

void DaxEndSignals::endBy(int sig) {
    std::fflush(nullptr);
    setDefault(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Only a signal whose default action does not end a process comes back.
    std::_Exit(128 + sig);
}

std::string daxProgramDir() {
    const std::string& dir = programDirOverride();
    return dir.empty() ? daxExecutableDir() : dir;
}

void daxSetProgramDir(const std::string& dir) {
    programDirOverride() = dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

std::string daxFindProgramDir(const std::string& exe_dir, const char* base_ini, const char* installed) {
    if (exe_dir.empty() || isFile(exe_dir + base_ini) || !installed || !*installed) {
        return exe_dir;
    }
    std::string dir = std::filesystem::path(exe_dir + installed + "/").lexically_normal().string();
    if (dir.empty() || dir.back() != '/') {
        dir += '/';
    }
    return isFile(dir + base_ini) ? dir : exe_dir;
}
