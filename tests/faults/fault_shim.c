// A fault injector loaded with LD_PRELOAD. It watches one file (its absolute path, as the process
// passes it to open) and the descriptors opened on it, counts each kind of call made on them, and
// can make the Nth call of one kind fail, transfer fewer bytes, return 0 or pause. Every watched
// call is logged, so a test can both count the calls and prove that an injection hit.
//
// Environment:
//   COLORPATCH_FAULT_PATH    the watched path (required; without it the shim does nothing)
//   COLORPATCH_FAULT_LOG     file that receives one line per watched call
//   COLORPATCH_FAULT_CALL    open | fstat | read | write | close
//   COLORPATCH_FAULT_WHEN    N: the ordinal of the call to tamper with, counted from 1
//   COLORPATCH_FAULT_ACTION  error:ERRNO (the call is not made, except close, which is) |
//                            short (about half the bytes are transferred) | zero (a write that is
//                            not made and returns 0) | pause (after the call, one byte is written
//                            to COLORPATCH_FAULT_SIGNAL_FD and one is awaited on
//                            COLORPATCH_FAULT_WAIT_FD)
//   COLORPATCH_FAULT_CHUNK   K: every read and write on the file transfers at most K bytes
//
// Apart from the watched file, and with or without it, the shim can log the order of the closes
// and the messages: one line per close of a descriptor opened on either path ("close input",
// "close output") and per write to descriptor 1 or 2 ("stdout", "stderr"). It tampers with none.
//   COLORPATCH_FAULT_ORDER_LOG     file that receives those lines
//   COLORPATCH_FAULT_ORDER_INPUT   the input's path, as the process passes it to open
//   COLORPATCH_FAULT_ORDER_OUTPUT  the output's path
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum Call { CALL_OPEN, CALL_FSTAT, CALL_READ, CALL_WRITE, CALL_CLOSE, CALL_COUNT };
static const char* const CALL_NAMES[CALL_COUNT] = {"open", "fstat", "read", "write", "close"};

enum Action { ACTION_NONE, ACTION_ERROR, ACTION_SHORT, ACTION_ZERO, ACTION_PAUSE };

#define MAX_FD 1024

enum Role { ROLE_NONE, ROLE_INPUT, ROLE_OUTPUT, ROLE_COUNT };

static struct {
  int ready;
  const char* path;
  int log_fd;
  int call;
  long when;
  int action;
  int error;
  size_t chunk;
  int signal_fd;
  int wait_fd;
  long counts[CALL_COUNT];
  unsigned char watched[MAX_FD];
  int order_fd;
  const char* role_paths[ROLE_COUNT];
  unsigned char roles[MAX_FD];
} shim = {.log_fd = -1, .call = -1, .signal_fd = -1, .wait_fd = -1, .order_fd = -1};

static long env_long(const char* name, long fallback) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtol(text, NULL, 10) : fallback;
}

// A log of the shim's own, kept above the descriptors the process itself uses, so that it changes
// none of their numbers; -1 without one.
static int open_log(const char* path) {
  if (path == NULL) return -1;
  int fd =
      (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0 && fd < 100) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 100);
    syscall(SYS_close, fd);
    fd = high;
  }
  return fd;
}

static void set_up(void) {
  if (shim.ready) return;
  shim.ready = 1;
  shim.order_fd = open_log(getenv("COLORPATCH_FAULT_ORDER_LOG"));
  shim.role_paths[ROLE_INPUT] = getenv("COLORPATCH_FAULT_ORDER_INPUT");
  shim.role_paths[ROLE_OUTPUT] = getenv("COLORPATCH_FAULT_ORDER_OUTPUT");
  shim.path = getenv("COLORPATCH_FAULT_PATH");
  if (shim.path == NULL || *shim.path == '\0') {
    shim.path = NULL;
    return;
  }
  shim.log_fd = open_log(getenv("COLORPATCH_FAULT_LOG"));
  const char* call = getenv("COLORPATCH_FAULT_CALL");
  for (int i = 0; call != NULL && i < CALL_COUNT; ++i) {
    if (strcmp(call, CALL_NAMES[i]) == 0) shim.call = i;
  }
  shim.when = env_long("COLORPATCH_FAULT_WHEN", 0);
  const long chunk = env_long("COLORPATCH_FAULT_CHUNK", 0);
  shim.chunk = chunk > 0 ? (size_t)chunk : 0;
  shim.signal_fd = (int)env_long("COLORPATCH_FAULT_SIGNAL_FD", -1);
  shim.wait_fd = (int)env_long("COLORPATCH_FAULT_WAIT_FD", -1);
  const char* action = getenv("COLORPATCH_FAULT_ACTION");
  if (action == NULL) {
    shim.action = ACTION_NONE;
  } else if (strncmp(action, "error:", 6) == 0) {
    shim.action = ACTION_ERROR;
    shim.error = atoi(action + 6);
  } else if (strcmp(action, "short") == 0) {
    shim.action = ACTION_SHORT;
  } else if (strcmp(action, "zero") == 0) {
    shim.action = ACTION_ZERO;
  } else if (strcmp(action, "pause") == 0) {
    shim.action = ACTION_PAUSE;
  }
}

static int is_watched_fd(int fd) { return fd >= 0 && fd < MAX_FD && shim.watched[fd]; }

// Counts the call; true when it is the one to tamper with.
static int count(int call) {
  const long n = ++shim.counts[call];
  return shim.call == call && shim.when == n && shim.action != ACTION_NONE;
}

// One line per call: its kind, ordinal, requested size, open flags, result and errno.
static void log_call(int call, long size, int flags, long result, int saved_errno, int injected) {
  if (shim.log_fd < 0) return;
  char line[160];
  const int n = snprintf(line, sizeof line, "%s %ld size=%ld flags=%#x result=%ld errno=%d%s\n",
                         CALL_NAMES[call], shim.counts[call], size, (unsigned)flags, result,
                         result < 0 ? saved_errno : 0, injected ? " injected" : "");
  if (n > 0) syscall(SYS_write, shim.log_fd, line, (size_t)n);
}

static void log_order(const char* event) {
  if (shim.order_fd < 0) return;
  char line[32];
  const int n = snprintf(line, sizeof line, "%s\n", event);
  if (n > 0) syscall(SYS_write, shim.order_fd, line, (size_t)n);
}

static void note_open(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FD) return;
  shim.roles[fd] = ROLE_NONE;
  for (int role = ROLE_INPUT; path != NULL && role < ROLE_COUNT; ++role) {
    if (shim.role_paths[role] != NULL && strcmp(path, shim.role_paths[role]) == 0) {
      shim.roles[fd] = (unsigned char)role;
    }
  }
}

static void note_close(int fd) {
  if (fd < 0 || fd >= MAX_FD || shim.roles[fd] == ROLE_NONE) return;
  log_order(shim.roles[fd] == ROLE_INPUT ? "close input" : "close output");
  shim.roles[fd] = ROLE_NONE;
}

static void note_write(int fd) {
  if (fd == STDOUT_FILENO) log_order("stdout");
  if (fd == STDERR_FILENO) log_order("stderr");
}

static void pause_here(void) {
  char byte = 's';
  if (shim.signal_fd >= 0) syscall(SYS_write, shim.signal_fd, &byte, 1);
  if (shim.wait_fd >= 0) {
    while (syscall(SYS_read, shim.wait_fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

static size_t limited(size_t size, int injected) {
  if (shim.chunk > 0 && size > shim.chunk) size = shim.chunk;
  if (injected && shim.action == ACTION_SHORT && size > 1) size /= 2;
  return size;
}

static int open_watched(int dirfd, const char* path, int flags, mode_t mode) {
  set_up();
  const int watch = shim.path != NULL && path != NULL && strcmp(path, shim.path) == 0;
  const int injected = watch && count(CALL_OPEN);
  if (injected && shim.action == ACTION_ERROR) {
    log_call(CALL_OPEN, 0, flags, -1, shim.error, 1);
    errno = shim.error;
    return -1;
  }
  const int fd = (int)syscall(SYS_openat, dirfd, path, flags, mode);
  const int saved = errno;
  note_open(fd, path);
  if (watch) {
    if (fd >= 0 && fd < MAX_FD) shim.watched[fd] = 1;
    log_call(CALL_OPEN, 0, flags, fd, saved, injected);
    if (injected && shim.action == ACTION_PAUSE) pause_here();
  }
  errno = saved;
  return fd;
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_watched(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags) { return open_watched(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return open_watched(AT_FDCWD, path, flags, 0); }

static int fstat_watched(int fd, struct stat* info) {
  set_up();
  const int watch = is_watched_fd(fd);
  const int injected = watch && count(CALL_FSTAT);
  if (injected && shim.action == ACTION_ERROR) {
    log_call(CALL_FSTAT, 0, 0, -1, shim.error, 1);
    errno = shim.error;
    return -1;
  }
  const int result = (int)syscall(SYS_newfstatat, fd, "", info, AT_EMPTY_PATH);
  const int saved = errno;
  if (watch) {
    log_call(CALL_FSTAT, 0, 0, result, saved, injected);
    if (injected && shim.action == ACTION_PAUSE) pause_here();
  }
  errno = saved;
  return result;
}

int fstat(int fd, struct stat* info) { return fstat_watched(fd, info); }
int fstat64(int fd, struct stat64* info) { return fstat_watched(fd, (struct stat*)info); }

ssize_t read(int fd, void* into, size_t size) {
  set_up();
  if (!is_watched_fd(fd)) return syscall(SYS_read, fd, into, size);
  const int injected = count(CALL_READ);
  if (injected && shim.action == ACTION_ERROR) {
    log_call(CALL_READ, (long)size, 0, -1, shim.error, 1);
    errno = shim.error;
    return -1;
  }
  const ssize_t got = syscall(SYS_read, fd, into, limited(size, injected));
  const int saved = errno;
  log_call(CALL_READ, (long)size, 0, got, saved, injected);
  if (injected && shim.action == ACTION_PAUSE) pause_here();
  errno = saved;
  return got;
}

ssize_t write(int fd, const void* from, size_t size) {
  set_up();
  note_write(fd);
  if (!is_watched_fd(fd)) return syscall(SYS_write, fd, from, size);
  const int injected = count(CALL_WRITE);
  if (injected && (shim.action == ACTION_ERROR || shim.action == ACTION_ZERO)) {
    const int failing = shim.action == ACTION_ERROR;
    log_call(CALL_WRITE, (long)size, 0, failing ? -1 : 0, shim.error, 1);
    if (failing) errno = shim.error;
    return failing ? -1 : 0;
  }
  const ssize_t put = syscall(SYS_write, fd, from, limited(size, injected));
  const int saved = errno;
  log_call(CALL_WRITE, (long)size, 0, put, saved, injected);
  if (injected && shim.action == ACTION_PAUSE) pause_here();
  errno = saved;
  return put;
}

int close(int fd) {
  set_up();
  note_close(fd);
  if (!is_watched_fd(fd)) return (int)syscall(SYS_close, fd);
  const int injected = count(CALL_CLOSE);
  shim.watched[fd] = 0;
  // Linux releases the descriptor even when close reports a failure.
  int result = (int)syscall(SYS_close, fd);
  int saved = errno;
  if (injected && shim.action == ACTION_ERROR) {
    result = -1;
    saved = shim.error;
  }
  log_call(CALL_CLOSE, 0, 0, result, saved, injected);
  if (injected && shim.action == ACTION_PAUSE) pause_here();
  errno = saved;
  return result;
}
