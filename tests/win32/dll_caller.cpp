// A program of another maker, in a folder of its own, that uses
// PReadcardDll.dll as a VB6, Delphi or C# program does: it loads the DLL
// by its full path with LoadLibrary, finds the four functions by name,
// declares them itself (not from our header) and reads only the low byte of
// each result. On 32-bit it also checks that each function removes its own
// arguments from the stack (stdcall), as those callers expect.
//   dll_caller.exe DLL_PATH EXPECTED_CARD_HEX
// With PREADCARD_READER=sim:HEX set: open, read, read with ReadIdCardInfo
// into a struct laid out as the README's declarations lay it, close, and a
// second close that fails. Prints one line per step; exits 0 when every step held.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

int g_failures = 0;

void Check(bool held, const char *what) {
    std::printf("%s: %s\n", held ? "ok" : "FAIL", what);
    if (!held) {
        ++g_failures;
    }
}

// The declarations as another language makes them: a byte result, 32-bit
// integers by reference, the Windows API's calling convention.
using OpenFunction = unsigned char(WINAPI *)(std::int32_t *port);
using ReadFunction = unsigned char(WINAPI *)(std::uint32_t *card, std::uint32_t *extra);
using CloseFunction = unsigned char(WINAPI *)();
// PreadcardCardInfo as VB6's Type or Delphi's packed record lays it out.
#pragma pack(push, 1)
struct CardInfo {
    std::uint32_t size;
    std::int32_t outcome, reason;
    std::uint32_t status_word, card_number, uid_length;
    unsigned char uid[10], reserved[2];
    std::int32_t backend;
    char reader[256];
};
#pragma pack(pop)
static_assert(sizeof(CardInfo) == 296, "the README's 296 bytes");
using InfoFunction = unsigned char(WINAPI *)(CardInfo *info);
// The handles' functions, as a program of another maker declares them
// (the handle and the entries as plain pointers).
using HandleOpenFunction = unsigned char(WINAPI *)(const char *setting, void **reader,
                                                   std::int32_t *port);
using HandleReadFunction = unsigned char(WINAPI *)(void *reader, const char *which, CardInfo *info);
using HandleListFunction = unsigned char(WINAPI *)(void *reader, void *entries,
                                                   std::uint32_t entry_size, std::uint32_t *count,
                                                   std::int32_t *reason);
using HandleWaitFunction = unsigned char(WINAPI *)(void *reader, std::uint32_t timeout_ms);
using HandleCloseFunction = unsigned char(WINAPI *)(void *reader);
using TextFunction = const char *(WINAPI *)(std::int32_t code);

#if defined(__i386__)
// Calls `function` with `count` (0 to 2) pointer arguments pushed as a
// stdcall caller pushes them, and gives how far the stack pointer moved
// across the call: 0 when the function removed its arguments itself. The
// stack pointer is put back afterwards either way.
long StackMoved(void *function, int count, void *first, void *second, unsigned char *result) {
    long before = 0;
    long after = 0;
    unsigned long eax = 0;
    switch (count) {
        case 0:
            asm volatile("movl %%esp, %0\n\tcall *%3\n\tmovl %%esp, %1\n\tmovl %0, %%esp"
                         : "=&S"(before), "=&D"(after), "=a"(eax)
                         : "b"(function)
                         : "ecx", "edx", "memory", "cc");
            break;
        case 1:
            asm volatile(
                "movl %%esp, %0\n\tpushl %3\n\tcall *%4\n\tmovl %%esp, %1\n\tmovl %0, %%esp"
                : "=&S"(before), "=&D"(after), "=a"(eax), "+c"(first)
                : "b"(function)
                : "edx", "memory", "cc");
            break;
        default:
            asm volatile(
                "movl %%esp, %0\n\tpushl %4\n\tpushl %3\n\tcall *%5\n\tmovl %%esp, "
                "%1\n\tmovl %0, %%esp"
                : "=&S"(before), "=&D"(after), "=a"(eax), "+c"(first), "+d"(second)
                : "b"(function)
                : "memory", "cc");
            break;
    }
    *result = static_cast<unsigned char>(eax);
    return before - after;
}
#endif

template <typename Function>
Function Find(HMODULE dll, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dll_caller.exe DLL_PATH EXPECTED_CARD_HEX\n");
        return 2;
    }
    const std::uint32_t expected = std::wcstoul(argv[2], nullptr, 16);
    HMODULE dll = LoadLibraryW(argv[1]);
    Check(dll != nullptr, "LoadLibrary by the full path, from another folder");
    if (dll == nullptr) {
        std::printf("LoadLibrary failed with %lu\n", GetLastError());
        return 1;
    }
    auto open = Find<OpenFunction>(dll, "GetReadCardPort");
    auto read = Find<ReadFunction>(dll, "ReadIdCard");
    auto close = Find<CloseFunction>(dll, "CloseReadCardPort");
    auto info_read = Find<InfoFunction>(dll, "ReadIdCardInfo");
    Check(open != nullptr && read != nullptr && close != nullptr && info_read != nullptr,
          "GetProcAddress finds the four functions by their plain names");
    if (open == nullptr || read == nullptr || close == nullptr || info_read == nullptr) {
        return 1;
    }
    CardInfo info;
    std::memset(&info, 0xEE, sizeof(info));
    info.size = sizeof(info);
    unsigned char info_ok = 0;

    std::int32_t port = -100;
    std::uint32_t card = 0;
    std::uint32_t extra = 0;
    unsigned char opened = 0;
    unsigned char read_ok = 0;
    unsigned char closed = 0;
#if defined(__i386__)
    Check(StackMoved(reinterpret_cast<void *>(open), 1, &port, nullptr, &opened) == 0,
          "GetReadCardPort removes its argument (stdcall)");
    Check(StackMoved(reinterpret_cast<void *>(read), 2, &card, &extra, &read_ok) == 0,
          "ReadIdCard removes its two arguments (stdcall)");
    Check(StackMoved(reinterpret_cast<void *>(info_read), 1, &info, nullptr, &info_ok) == 0,
          "ReadIdCardInfo removes its argument (stdcall)");
    Check(StackMoved(reinterpret_cast<void *>(close), 0, nullptr, nullptr, &closed) == 0,
          "CloseReadCardPort leaves the stack as it was");
#else
    opened = open(&port);
    read_ok = read(&card, &extra);
    info_ok = info_read(&info);
    closed = close();
#endif
    Check(opened != 0 && port == 1,
          "GetReadCardPort: a non-zero byte, port 1 (the simulated reader)");
    Check(read_ok != 0, "ReadIdCard: a non-zero byte");
    Check(card == expected, "ReadIdCard: the card number");
    Check(extra == 4, "ReadIdCard: a four-byte UID");
    Check(info_ok != 0 && info.size == 296 && info.outcome == 0 && info.card_number == expected &&
              info.uid_length == 4 && info.backend == 3 &&
              std::strcmp(info.reader, "simulated reader") == 0,
          "ReadIdCardInfo: a non-zero byte, the number, 4 UID bytes, the simulated reader");
    Check(closed != 0, "CloseReadCardPort: a non-zero byte");
    Check(close() == 0, "a second CloseReadCardPort: the byte 0");

    // A handle of its own beside the port: opened on a setting, listed, read
    // by its entry, waited on and closed; and the library's words.
    auto handle_open = Find<HandleOpenFunction>(dll, "PreadcardOpen");
    auto handle_read = Find<HandleReadFunction>(dll, "PreadcardRead");
    auto handle_list = Find<HandleListFunction>(dll, "PreadcardListReaders");
    auto handle_wait = Find<HandleWaitFunction>(dll, "PreadcardWait");
    auto handle_close = Find<HandleCloseFunction>(dll, "PreadcardClose");
    auto reason_text = Find<TextFunction>(dll, "PreadcardReasonText");
    Check(handle_open && handle_read && handle_list && handle_wait && handle_close && reason_text,
          "GetProcAddress finds the handles' functions by their plain names");
    if (handle_open && handle_read && handle_list && handle_wait && handle_close && reason_text) {
        char setting[16];
        std::snprintf(setting, sizeof(setting), "sim:%08lX", static_cast<unsigned long>(expected));
        void *reader = nullptr;
        std::int32_t handle_port = 0;
        Check(handle_open(setting, &reader, &handle_port) != 0 && reader != nullptr &&
                  handle_port == 1,
              "PreadcardOpen: a handle on the setting, port 1");
        struct Entry {
            std::uint32_t size;
            std::int32_t backend, state;
            std::int32_t port;
            char setting[512], name[512];
        } entries[2];
        std::uint32_t count = 2;
        std::int32_t reason = 99;
        Check(handle_list(reader, entries, sizeof(Entry), &count, &reason) != 0 && count == 1 &&
                  entries[0].size == 1040 && std::strcmp(entries[0].setting, setting) == 0 &&
                  entries[0].state == 2 && entries[0].port == 1 && reason == 0,
              "PreadcardListReaders: one reader of 1040 bytes, its setting, a card, port 1");
        CardInfo one;
        std::memset(&one, 0xEE, sizeof(one));
        one.size = sizeof(one);
        Check(handle_read(reader, entries[0].setting, &one) != 0 && one.card_number == expected,
              "PreadcardRead: the card by its entry");
        Check(handle_wait(reader, 0) == 0, "PreadcardWait: nothing changed");
        Check(handle_close(reader) != 0, "PreadcardClose");
        Check(std::strcmp(reason_text(1), "a UID of 7 bytes (double size), not 4") == 0,
              "PreadcardReasonText");
    }
    std::printf("card %08lX, port %ld\n", static_cast<unsigned long>(card),
                static_cast<long>(port));
    FreeLibrary(dll);
    return g_failures == 0 ? 0 : 1;
}
