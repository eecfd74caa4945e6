// A fault injector for the Windows tool, linked as an object file into a test-only copy of it. It
// defines the import pointers (__imp_CreateFileW, ...) through which the tool's code calls
// KERNEL32, so that every such call goes to a wrapper here. A wrapper logs the call with its caller
// and either makes the real call (found with GetProcAddress) or does what a plan says instead. Only
// calls from the code that the caller ranges cover are counted and tampered with: the C runtime
// linked into the program calls through the same pointers.
//
// Environment (read with KERNEL32 calls only, as the process attaches the program):
//   COLORPATCH_FAULT_LOG      file that receives the first line, then one line per wrapped call;
//                             one that cannot be opened ends the run at once with status 96
//   COLORPATCH_FAULT_CALLERS  START-END,... in hexadecimal offsets from the image base: the code
//                             whose calls are counted (without it, every call is counted)
//   COLORPATCH_FAULT_PLAN     ENTRY;ENTRY;... with ENTRY = CALL,TARGET,WHEN,ACTION[,VALUE]; a
//                             call takes the first fault that matches it, and any chunk:
//     CALL    the function's name
//     TARGET  * | probe | output | input (the opens by their access; the handles they gave) |
//             stdout | stderr (GetStdHandle's argument; the handles it gives)
//     WHEN    N: the Nth counted call of CALL on TARGET; 0: every one
//     ACTION  error,E   the call fails with E (CloseHandle closes first, then fails; GetFileType
//                       gives FILE_TYPE_UNKNOWN, with E 0 as for a type it cannot tell)
//             zero      a transfer that is not made and moves 0 units
//             chunk,K   a transfer of at most K units
//             null      GetStdHandle gives no handle
//             unpaired  FormatMessageW gives one unpaired surrogate as its text
//             truncate,K  before this ReadFile, the input's file is cut to K bytes (through a
//                         handle of the shim's own on the path the input was opened by)
//             rewrite,K   before this ReadFile, the input's last K bytes (4096 at most) are
//                         written anew as 0xEE, its size kept
//
// The log's first line is "started", written from a TLS callback, before the C runtime's and the
// tool's code: a run whose log lacks it never reached the program. A line of a call: CALL target=T
// n=ORDINAL all=ORDINAL_ON_ANY_TARGET tool=0|1 caller=OFFSET [ARGUMENT=VALUE...] result=R error=E
// [injected] (a fault, not a chunk). Numbers in hexadecimal, text as hexadecimal UTF-16 units.
#include <windows.h>

enum Target {
  TARGET_ANY,
  TARGET_PROBE,
  TARGET_OUTPUT,
  TARGET_INPUT,
  TARGET_STDOUT,
  TARGET_STDERR,
  TARGET_OTHER,
  TARGET_COUNT
};
static const char* const TARGET_NAMES[TARGET_COUNT] = {"*",      "probe",  "output", "input",
                                                       "stdout", "stderr", "other"};

enum Call {
  CALL_CREATE_FILE,
  CALL_GET_FILE_INFORMATION,
  CALL_READ_FILE,
  CALL_WRITE_FILE,
  CALL_WRITE_CONSOLE,
  CALL_CLOSE_HANDLE,
  CALL_GET_STD_HANDLE,
  CALL_GET_HANDLE_INFORMATION,
  CALL_GET_CONSOLE_MODE,
  CALL_VIRTUAL_ALLOC,
  CALL_VIRTUAL_QUERY,
  CALL_GLOBAL_MEMORY_STATUS,
  CALL_FORMAT_MESSAGE,
  CALL_GET_MODULE_HANDLE,
  CALL_GET_FILE_TYPE,
  CALL_PEEK_NAMED_PIPE,
  CALL_GET_FILE_INFORMATION_EX,
  CALL_COUNT
};
static const char* const CALL_NAMES[CALL_COUNT] = {"CreateFileW",
                                                   "GetFileInformationByHandle",
                                                   "ReadFile",
                                                   "WriteFile",
                                                   "WriteConsoleW",
                                                   "CloseHandle",
                                                   "GetStdHandle",
                                                   "GetHandleInformation",
                                                   "GetConsoleMode",
                                                   "VirtualAlloc",
                                                   "VirtualQuery",
                                                   "GlobalMemoryStatusEx",
                                                   "FormatMessageW",
                                                   "GetModuleHandleW",
                                                   "GetFileType",
                                                   "PeekNamedPipe",
                                                   "GetFileInformationByHandleEx"};

enum Action {
  ACTION_NONE,
  ACTION_ERROR,
  ACTION_ZERO,
  ACTION_CHUNK,
  ACTION_NULL,
  ACTION_UNPAIRED,
  ACTION_TRUNCATE,
  ACTION_REWRITE
};

#define MAX_ENTRIES 8
#define MAX_RANGES 1024

struct Entry {
  int call;
  int target;
  long when;
  int action;
  unsigned long value;
};

// Plain zero-initialised data: nothing here needs the C runtime to have started.
static struct {
  int ready;
  HANDLE log;
  ULONG_PTR base;
  int ranged;
  int range_count;
  ULONG_PTR ranges[MAX_RANGES][2];
  int entry_count;
  struct Entry entries[MAX_ENTRIES];
  long counts[CALL_COUNT][TARGET_COUNT];
  HANDLE probe, output, input;
  WCHAR input_name[MAX_PATH];
} shim;

// The real functions, found on first use.
static __typeof__(&CreateFileW) real_CreateFileW;
static __typeof__(&GetFileInformationByHandle) real_GetFileInformationByHandle;
static __typeof__(&ReadFile) real_ReadFile;
static __typeof__(&WriteFile) real_WriteFile;
static __typeof__(&WriteConsoleW) real_WriteConsoleW;
static __typeof__(&CloseHandle) real_CloseHandle;
static __typeof__(&GetStdHandle) real_GetStdHandle;
static __typeof__(&GetHandleInformation) real_GetHandleInformation;
static __typeof__(&GetConsoleMode) real_GetConsoleMode;
static __typeof__(&VirtualAlloc) real_VirtualAlloc;
static __typeof__(&VirtualQuery) real_VirtualQuery;
static __typeof__(&GlobalMemoryStatusEx) real_GlobalMemoryStatusEx;
static __typeof__(&FormatMessageW) real_FormatMessageW;
static __typeof__(&GetModuleHandleW) real_GetModuleHandleW;
static __typeof__(&GetFileType) real_GetFileType;
static __typeof__(&PeekNamedPipe) real_PeekNamedPipe;
static __typeof__(&GetFileInformationByHandleEx) real_GetFileInformationByHandleEx;

static void* find_real(const char* name) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  void* address = (void*)GetProcAddress(kernel32, name);
  if (address == NULL) ExitProcess(97);
  return address;
}

// --------------------------------------------------------------------------- text helpers

static int equal(const char* a, const char* b, int length) {
  for (int i = 0; i < length; ++i) {
    if (a[i] != b[i]) return 0;
  }
  return b[length] == '\0';
}

// Reads a number in the given base from *text and moves past it.
static unsigned long long take_number(const char** text, int base) {
  unsigned long long value = 0;
  for (;; ++*text) {
    const char c = **text;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return value;
    }
    value = value * base + digit;
  }
}

// The length of the field that starts at text and ends at a comma, a semicolon or the end.
static int field_length(const char* text) {
  int length = 0;
  while (text[length] != '\0' && text[length] != ',' && text[length] != ';') ++length;
  return length;
}

static int find_name(const char* text, int length, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (equal(text, names[i], length)) return i;
  }
  return -1;
}

// --------------------------------------------------------------------------- set-up

static char plan_text[4096];
static char callers_text[32768];

static void read_plan(void) {
  const char* text = plan_text;
  while (*text != '\0' && shim.entry_count < MAX_ENTRIES) {
    struct Entry entry = {0};
    int length = field_length(text);
    entry.call = find_name(text, length, CALL_NAMES, CALL_COUNT);
    text += length + (text[length] == ',');
    length = field_length(text);
    entry.target = find_name(text, length, TARGET_NAMES, TARGET_COUNT);
    text += length + (text[length] == ',');
    entry.when = (long)take_number(&text, 10);
    if (*text == ',') ++text;
    length = field_length(text);
    static const char* const ACTION_NAMES[] = {"",     "error",    "zero",     "chunk",
                                               "null", "unpaired", "truncate", "rewrite"};
    entry.action = find_name(text, length, ACTION_NAMES, 8);
    text += length;
    if (*text == ',') {
      ++text;
      entry.value = (unsigned long)take_number(&text, 10);
    }
    // A plan the shim cannot follow ends the run at once, so that no row passes by mistake.
    if (entry.call < 0 || entry.target < 0 || entry.action <= ACTION_NONE) ExitProcess(98);
    shim.entries[shim.entry_count++] = entry;
    while (*text != '\0' && *text != ';') ++text;
    if (*text == ';') ++text;
  }
}

static void read_callers(void) {
  const char* text = callers_text;
  while (*text != '\0' && shim.range_count < MAX_RANGES) {
    const ULONG_PTR start = (ULONG_PTR)take_number(&text, 16);
    if (*text != '-') ExitProcess(98);
    ++text;
    const ULONG_PTR end = (ULONG_PTR)take_number(&text, 16);
    shim.ranges[shim.range_count][0] = start;
    shim.ranges[shim.range_count][1] = end;
    ++shim.range_count;
    if (*text == ',') ++text;
  }
}

static void set_up(void) {
  if (shim.ready) return;
  shim.ready = 1;
  const DWORD error = GetLastError();
  real_CreateFileW = find_real("CreateFileW");
  real_GetFileInformationByHandle = find_real("GetFileInformationByHandle");
  real_ReadFile = find_real("ReadFile");
  real_WriteFile = find_real("WriteFile");
  real_WriteConsoleW = find_real("WriteConsoleW");
  real_CloseHandle = find_real("CloseHandle");
  real_GetStdHandle = find_real("GetStdHandle");
  real_GetHandleInformation = find_real("GetHandleInformation");
  real_GetConsoleMode = find_real("GetConsoleMode");
  real_VirtualAlloc = find_real("VirtualAlloc");
  real_VirtualQuery = find_real("VirtualQuery");
  real_GlobalMemoryStatusEx = find_real("GlobalMemoryStatusEx");
  real_FormatMessageW = find_real("FormatMessageW");
  real_GetModuleHandleW = find_real("GetModuleHandleW");
  real_GetFileType = find_real("GetFileType");
  real_PeekNamedPipe = find_real("PeekNamedPipe");
  real_GetFileInformationByHandleEx = find_real("GetFileInformationByHandleEx");
  shim.base = (ULONG_PTR)GetModuleHandleA(NULL);
  shim.log = INVALID_HANDLE_VALUE;

  char log_path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("COLORPATCH_FAULT_LOG", log_path, MAX_PATH);
  if (length >= MAX_PATH) ExitProcess(96);
  if (length > 0) {
    shim.log = CreateFileA(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    static const char STARTED[] = "started\n";
    DWORD written = 0;
    if (shim.log == INVALID_HANDLE_VALUE ||
        !real_WriteFile(shim.log, STARTED, sizeof STARTED - 1, &written, NULL) ||
        written != sizeof STARTED - 1) {
      ExitProcess(96);
    }
  }
  const DWORD plan = GetEnvironmentVariableA("COLORPATCH_FAULT_PLAN", plan_text, sizeof plan_text);
  if (plan >= sizeof plan_text) ExitProcess(98);
  read_plan();
  const DWORD callers =
      GetEnvironmentVariableA("COLORPATCH_FAULT_CALLERS", callers_text, sizeof callers_text);
  if (callers >= sizeof callers_text) ExitProcess(98);
  shim.ranged = callers > 0;
  read_callers();
  SetLastError(error);
}

// Called by the loader as it attaches the program, before its entry point.
static void NTAPI shim_attach(PVOID module, DWORD reason, PVOID reserved) {
  (void)module;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) set_up();
}

// Among the image's TLS callbacks (.CRT$XLA to .CRT$XLZ, in the order of their names), ahead of
// the C runtime's.
__attribute__((used, section(".CRT$XLB"))) static const PIMAGE_TLS_CALLBACK shim_attach_callback =
    shim_attach;

// --------------------------------------------------------------------------- one call

struct Line {
  char text[8192];
  int length;
};

static void put_text(struct Line* line, const char* text) {
  while (*text != '\0' && line->length < (int)sizeof line->text - 2) {
    line->text[line->length++] = *text++;
  }
}

static void put_hex(struct Line* line, unsigned long long value) {
  char digits[17];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  put_text(line, "0x");
  while (count > 0 && line->length < (int)sizeof line->text - 2) {
    line->text[line->length++] = digits[--count];
  }
}

static void put_field(struct Line* line, const char* key, unsigned long long value) {
  put_text(line, " ");
  put_text(line, key);
  put_text(line, "=");
  put_hex(line, value);
}

// Units as four hexadecimal digits each.
static void put_units(struct Line* line, const char* key, const WCHAR* units, DWORD count) {
  put_text(line, " ");
  put_text(line, key);
  put_text(line, "=");
  for (DWORD i = 0; i < count && line->length < (int)sizeof line->text - 6; ++i) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      line->text[line->length++] = "0123456789abcdef"[(units[i] >> shift) & 15];
    }
  }
}

struct Visit {
  int call;
  int target;
  int tool;
  const struct Entry* entry;  // the plan's fault for this call, if any
  unsigned long chunk;        // the most units the call may move; 0: no limit
  struct Line line;
};

static HANDLE standard_handle(DWORD which) { return real_GetStdHandle(which); }

static int target_of_handle(HANDLE handle) {
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return TARGET_OTHER;
  if (handle == shim.output) return TARGET_OUTPUT;
  if (handle == shim.input) return TARGET_INPUT;
  if (handle == shim.probe) return TARGET_PROBE;
  if (handle == standard_handle(STD_OUTPUT_HANDLE)) return TARGET_STDOUT;
  if (handle == standard_handle(STD_ERROR_HANDLE)) return TARGET_STDERR;
  return TARGET_OTHER;
}

static int from_tool(void* caller) {
  if (!shim.ranged) return 1;
  const ULONG_PTR offset = (ULONG_PTR)caller - shim.base;
  for (int i = 0; i < shim.range_count; ++i) {
    if (offset >= shim.ranges[i][0] && offset < shim.ranges[i][1]) return 1;
  }
  return 0;
}

// Counts the call and finds what the plan says about it; starts its log line.
static void begin(struct Visit* visit, int call, int target, void* caller) {
  visit->call = call;
  visit->target = target;
  visit->tool = from_tool(caller);
  visit->entry = NULL;
  visit->chunk = 0;
  visit->line.length = 0;
  long ordinal = 0, any = 0;
  if (visit->tool) {
    ordinal = ++shim.counts[call][target];
    any = target == TARGET_ANY ? ordinal : ++shim.counts[call][TARGET_ANY];
    for (int i = 0; i < shim.entry_count; ++i) {
      const struct Entry* entry = &shim.entries[i];
      if (entry->call != call) continue;
      if (entry->target != TARGET_ANY && entry->target != target) continue;
      const long nth = entry->target == TARGET_ANY ? any : ordinal;
      if (entry->when != 0 && entry->when != nth) continue;
      if (entry->action == ACTION_CHUNK) {
        visit->chunk = entry->value;
      } else if (visit->entry == NULL) {
        visit->entry = entry;
      }
    }
  }
  put_text(&visit->line, CALL_NAMES[call]);
  put_text(&visit->line, " target=");
  put_text(&visit->line, TARGET_NAMES[target]);
  put_field(&visit->line, "n", (unsigned long long)ordinal);
  put_field(&visit->line, "all", (unsigned long long)any);
  put_field(&visit->line, "tool", (unsigned long long)visit->tool);
  put_field(&visit->line, "caller", (ULONG_PTR)caller - shim.base);
}

static int action(const struct Visit* visit) {
  return visit->entry == NULL ? ACTION_NONE : visit->entry->action;
}

// Ends the log line with the result and the thread's last error, which it leaves as it found it.
static void end(struct Visit* visit, unsigned long long result) {
  const DWORD error = GetLastError();
  put_field(&visit->line, "result", result);
  put_field(&visit->line, "error", error);
  if (visit->entry != NULL) put_text(&visit->line, " injected");
  put_text(&visit->line, "\n");
  if (shim.log != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    real_WriteFile(shim.log, visit->line.text, (DWORD)visit->line.length, &written, NULL);
  }
  SetLastError(error);
}

static DWORD chunked(const struct Visit* visit, DWORD size) {
  return visit->chunk != 0 && size > visit->chunk ? (DWORD)visit->chunk : size;
}

static void fail(const struct Visit* visit) { SetLastError(visit->entry->value); }

#define CALLER() __builtin_extract_return_addr(__builtin_return_address(0))

// --------------------------------------------------------------------------- the wrappers

// What another program does to the input while the tool reads it: cut it, or rewrite its end.
static void change_input(const struct Entry* entry) {
  const HANDLE file = real_CreateFileW(shim.input_name, GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                       OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(95);
  LARGE_INTEGER at;
  if (entry->action == ACTION_TRUNCATE) {
    at.QuadPart = (LONGLONG)entry->value;
    if (!SetFilePointerEx(file, at, NULL, FILE_BEGIN) || !SetEndOfFile(file)) ExitProcess(95);
  } else {
    static BYTE bytes[4096];
    const DWORD count = entry->value < sizeof bytes ? (DWORD)entry->value : sizeof bytes;
    for (DWORD i = 0; i < count; ++i) bytes[i] = 0xEE;
    LARGE_INTEGER size;
    DWORD written = 0;
    if (!GetFileSizeEx(file, &size)) ExitProcess(95);
    at.QuadPart = size.QuadPart - count;
    if (!SetFilePointerEx(file, at, NULL, FILE_BEGIN) ||
        !real_WriteFile(file, bytes, count, &written, NULL) || written != count) {
      ExitProcess(95);
    }
  }
  real_CloseHandle(file);
}

static HANDLE WINAPI shim_CreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                      DWORD flags, HANDLE template_file) {
  set_up();
  const int target = access == 0               ? TARGET_PROBE
                     : access == GENERIC_WRITE ? TARGET_OUTPUT
                     : access == GENERIC_READ  ? TARGET_INPUT
                                               : TARGET_OTHER;
  struct Visit visit;
  begin(&visit, CALL_CREATE_FILE, target, CALLER());
  put_field(&visit.line, "access", access);
  put_field(&visit.line, "share", share);
  put_field(&visit.line, "disposition", disposition);
  put_field(&visit.line, "flags", flags);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    file = real_CreateFileW(name, access, share, security, disposition, flags, template_file);
    if (file != INVALID_HANDLE_VALUE && visit.tool) {
      if (target == TARGET_PROBE) shim.probe = file;
      if (target == TARGET_OUTPUT) shim.output = file;
      if (target == TARGET_INPUT) {
        shim.input = file;
        int units = 0;
        while (name[units] != 0 && units < MAX_PATH - 1) {
          shim.input_name[units] = name[units];
          ++units;
        }
        shim.input_name[units] = 0;
      }
    }
  }
  end(&visit, (ULONG_PTR)file);
  return file;
}

static BOOL WINAPI shim_GetFileInformationByHandle(HANDLE file,
                                                   LPBY_HANDLE_FILE_INFORMATION information) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_FILE_INFORMATION, target_of_handle(file), CALLER());
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_GetFileInformationByHandle(file, information);
  }
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_ReadFile(HANDLE file, LPVOID into, DWORD size, LPDWORD got,
                                 LPOVERLAPPED overlapped) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_READ_FILE, target_of_handle(file), CALLER());
  put_field(&visit.line, "size", size);
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else if (action(&visit) == ACTION_ZERO) {
    if (got != NULL) *got = 0;
    done = TRUE;
  } else {
    if (action(&visit) == ACTION_TRUNCATE || action(&visit) == ACTION_REWRITE) {
      change_input(visit.entry);
    }
    done = real_ReadFile(file, into, chunked(&visit, size), got, overlapped);
  }
  put_field(&visit.line, "moved", got != NULL && done ? *got : 0);
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_WriteFile(HANDLE file, LPCVOID from, DWORD size, LPDWORD put,
                                  LPOVERLAPPED overlapped) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_WRITE_FILE, target_of_handle(file), CALLER());
  put_field(&visit.line, "size", size);
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else if (action(&visit) == ACTION_ZERO) {
    if (put != NULL) *put = 0;
    done = TRUE;
  } else {
    done = real_WriteFile(file, from, chunked(&visit, size), put, overlapped);
  }
  put_field(&visit.line, "moved", put != NULL && done ? *put : 0);
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_WriteConsoleW(HANDLE console, const VOID* units, DWORD count,
                                      LPDWORD written, LPVOID reserved) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_WRITE_CONSOLE, target_of_handle(console), CALLER());
  put_field(&visit.line, "size", count);
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else if (action(&visit) == ACTION_ZERO) {
    if (written != NULL) *written = 0;
    done = TRUE;
  } else {
    done = real_WriteConsoleW(console, units, chunked(&visit, count), written, reserved);
  }
  put_field(&visit.line, "moved", written != NULL && done ? *written : 0);
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_CloseHandle(HANDLE object) {
  set_up();
  struct Visit visit;
  const int target = target_of_handle(object);
  begin(&visit, CALL_CLOSE_HANDLE, target, CALLER());
  BOOL done = real_CloseHandle(object);
  if (visit.tool) {
    if (target == TARGET_PROBE) shim.probe = NULL;
    if (target == TARGET_OUTPUT) shim.output = NULL;
    if (target == TARGET_INPUT) shim.input = NULL;
  }
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
    done = FALSE;
  }
  end(&visit, done);
  return done;
}

static HANDLE WINAPI shim_GetStdHandle(DWORD which) {
  set_up();
  struct Visit visit;
  const int target = which == STD_OUTPUT_HANDLE  ? TARGET_STDOUT
                     : which == STD_ERROR_HANDLE ? TARGET_STDERR
                                                 : TARGET_OTHER;
  begin(&visit, CALL_GET_STD_HANDLE, target, CALLER());
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else if (action(&visit) == ACTION_NULL) {
    handle = NULL;
  } else {
    handle = real_GetStdHandle(which);
  }
  end(&visit, (ULONG_PTR)handle);
  return handle;
}

static BOOL WINAPI shim_GetHandleInformation(HANDLE object, LPDWORD flags) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_HANDLE_INFORMATION, target_of_handle(object), CALLER());
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_GetHandleInformation(object, flags);
  }
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_GetConsoleMode(HANDLE console, LPDWORD mode) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_CONSOLE_MODE, target_of_handle(console), CALLER());
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_GetConsoleMode(console, mode);
  }
  end(&visit, done);
  return done;
}

static LPVOID WINAPI shim_VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_VIRTUAL_ALLOC, TARGET_ANY, CALLER());
  put_field(&visit.line, "size", size);
  put_field(&visit.line, "type", type);
  LPVOID block = NULL;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    block = real_VirtualAlloc(address, size, type, protect);
  }
  end(&visit, (ULONG_PTR)block);
  return block;
}

static SIZE_T WINAPI shim_VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION region,
                                       SIZE_T size) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_VIRTUAL_QUERY, TARGET_ANY, CALLER());
  SIZE_T given = 0;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    given = real_VirtualQuery(address, region, size);
  }
  end(&visit, given);
  return given;
}

static BOOL WINAPI shim_GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GLOBAL_MEMORY_STATUS, TARGET_ANY, CALLER());
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_GlobalMemoryStatusEx(status);
  }
  end(&visit, done);
  return done;
}

static DWORD WINAPI shim_FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language,
                                        LPWSTR buffer, DWORD size, va_list* arguments) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_FORMAT_MESSAGE, TARGET_ANY, CALLER());
  put_field(&visit.line, "flags", flags);
  put_field(&visit.line, "module", source != NULL);
  put_field(&visit.line, "id", id);
  put_field(&visit.line, "language", language);
  DWORD length = 0;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else if (action(&visit) == ACTION_UNPAIRED) {
    buffer[0] = 0xD800;
    buffer[1] = 0;
    length = 1;
  } else {
    length = real_FormatMessageW(flags, source, id, language, buffer, size, arguments);
  }
  // Only the units of a text written into the caller's buffer.
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) == 0) put_units(&visit.line, "text", buffer, length);
  end(&visit, length);
  return length;
}

static HMODULE WINAPI shim_GetModuleHandleW(LPCWSTR name) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_MODULE_HANDLE, TARGET_ANY, CALLER());
  DWORD units = 0;
  while (name != NULL && name[units] != 0 && units < 260) ++units;
  put_units(&visit.line, "name", name, units);
  HMODULE module = NULL;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    module = real_GetModuleHandleW(name);
  }
  end(&visit, module != NULL);
  return module;
}

static DWORD WINAPI shim_GetFileType(HANDLE file) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_FILE_TYPE, target_of_handle(file), CALLER());
  DWORD type = FILE_TYPE_UNKNOWN;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    type = real_GetFileType(file);
  }
  end(&visit, type);
  return type;
}

static BOOL WINAPI shim_PeekNamedPipe(HANDLE pipe, LPVOID into, DWORD size, LPDWORD got,
                                      LPDWORD available, LPDWORD left) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_PEEK_NAMED_PIPE, target_of_handle(pipe), CALLER());
  put_field(&visit.line, "size", size);
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_PeekNamedPipe(pipe, into, size, got, available, left);
  }
  put_field(&visit.line, "available", available != NULL && done ? *available : 0);
  end(&visit, done);
  return done;
}

static BOOL WINAPI shim_GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                                     LPVOID information, DWORD size) {
  set_up();
  struct Visit visit;
  begin(&visit, CALL_GET_FILE_INFORMATION_EX, target_of_handle(file), CALLER());
  put_field(&visit.line, "class", (unsigned long long)kind);
  BOOL done = FALSE;
  if (action(&visit) == ACTION_ERROR) {
    fail(&visit);
  } else {
    done = real_GetFileInformationByHandleEx(file, kind, information, size);
  }
  end(&visit, done);
  return done;
}

// --------------------------------------------------------------------------- the import pointers

__typeof__(&CreateFileW) __imp_CreateFileW = shim_CreateFileW;
__typeof__(&GetFileInformationByHandle) __imp_GetFileInformationByHandle =
    shim_GetFileInformationByHandle;
__typeof__(&ReadFile) __imp_ReadFile = shim_ReadFile;
__typeof__(&WriteFile) __imp_WriteFile = shim_WriteFile;
__typeof__(&WriteConsoleW) __imp_WriteConsoleW = shim_WriteConsoleW;
__typeof__(&CloseHandle) __imp_CloseHandle = shim_CloseHandle;
__typeof__(&GetStdHandle) __imp_GetStdHandle = shim_GetStdHandle;
__typeof__(&GetHandleInformation) __imp_GetHandleInformation = shim_GetHandleInformation;
__typeof__(&GetConsoleMode) __imp_GetConsoleMode = shim_GetConsoleMode;
__typeof__(&VirtualAlloc) __imp_VirtualAlloc = shim_VirtualAlloc;
__typeof__(&VirtualQuery) __imp_VirtualQuery = shim_VirtualQuery;
__typeof__(&GlobalMemoryStatusEx) __imp_GlobalMemoryStatusEx = shim_GlobalMemoryStatusEx;
__typeof__(&FormatMessageW) __imp_FormatMessageW = shim_FormatMessageW;
__typeof__(&GetModuleHandleW) __imp_GetModuleHandleW = shim_GetModuleHandleW;
__typeof__(&GetFileType) __imp_GetFileType = shim_GetFileType;
__typeof__(&PeekNamedPipe) __imp_PeekNamedPipe = shim_PeekNamedPipe;
__typeof__(&GetFileInformationByHandleEx) __imp_GetFileInformationByHandleEx =
    shim_GetFileInformationByHandleEx;
