// The PC/SC backend on Windows, through the scripted winscard.dll stand-in
// in System32.
#include "tests/win32/sections.h"

#include <algorithm>

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// PC/SC results by the names and numbers of Windows' own headers
// (winerror.h), written out here rather than taken from the library.
struct PcscResult {
    const char *name;
    unsigned long code;
};
const PcscResult kPcscResults[] = {
    {"SCARD_F_INTERNAL_ERROR", 0x80100001},
    {"SCARD_E_CANCELLED", 0x80100002},
    {"SCARD_E_INVALID_HANDLE", 0x80100003},
    {"SCARD_E_INVALID_PARAMETER", 0x80100004},
    {"SCARD_E_INVALID_TARGET", 0x80100005},
    {"SCARD_E_NO_MEMORY", 0x80100006},
    {"SCARD_F_WAITED_TOO_LONG", 0x80100007},
    {"SCARD_E_INSUFFICIENT_BUFFER", 0x80100008},
    {"SCARD_E_UNKNOWN_READER", 0x80100009},
    {"SCARD_E_TIMEOUT", 0x8010000A},
    {"SCARD_E_SHARING_VIOLATION", 0x8010000B},
    {"SCARD_E_NO_SMARTCARD", 0x8010000C},
    {"SCARD_E_UNKNOWN_CARD", 0x8010000D},
    {"SCARD_E_CANT_DISPOSE", 0x8010000E},
    {"SCARD_E_PROTO_MISMATCH", 0x8010000F},
    {"SCARD_E_NOT_READY", 0x80100010},
    {"SCARD_E_INVALID_VALUE", 0x80100011},
    {"SCARD_E_SYSTEM_CANCELLED", 0x80100012},
    {"SCARD_F_COMM_ERROR", 0x80100013},
    {"SCARD_F_UNKNOWN_ERROR", 0x80100014},
    {"SCARD_E_INVALID_ATR", 0x80100015},
    {"SCARD_E_NOT_TRANSACTED", 0x80100016},
    {"SCARD_E_READER_UNAVAILABLE", 0x80100017},
    {"SCARD_P_SHUTDOWN", 0x80100018},
    {"SCARD_E_PCI_TOO_SMALL", 0x80100019},
    {"SCARD_E_READER_UNSUPPORTED", 0x8010001A},
    {"SCARD_E_DUPLICATE_READER", 0x8010001B},
    {"SCARD_E_CARD_UNSUPPORTED", 0x8010001C},
    {"SCARD_E_NO_SERVICE", 0x8010001D},
    {"SCARD_E_SERVICE_STOPPED", 0x8010001E},
    {"SCARD_E_UNEXPECTED", 0x8010001F},
    {"SCARD_E_NO_READERS_AVAILABLE", 0x8010002E},
    {"SCARD_W_UNSUPPORTED_CARD", 0x80100065},
    {"SCARD_W_UNRESPONSIVE_CARD", 0x80100066},
    {"SCARD_W_UNPOWERED_CARD", 0x80100067},
    {"SCARD_W_RESET_CARD", 0x80100068},
    {"SCARD_W_REMOVED_CARD", 0x80100069},
    {"SCARD_W_SECURITY_VIOLATION", 0x8010006A},
    {"ERROR_INVALID_HANDLE", 6},
};

// The DLLs that the program and the library load at run time and that are
// not known DLLs, which a download folder could plant beside the program.
const wchar_t *const kPlantable[] = {L"winscard.dll", L"oleacc.dll", L"uxtheme.dll"};

// A YubiKey 5's ATR through its CCID interface: a contact card, always in.
#define YUBIKEY_ATR L"3BFD1300008131FE158073C021C057597562694B657940"

}  // namespace

void PcscSection() {
    // The stand-in winscard.dll lies in System32 (wine-test.sh --system32);
    // beside the program lie planted copies that record being loaded.
    const std::wstring folder = g_work + L"\\pcsc";
    const std::wstring planted_log = g_work + L"\\planted";
    CreateDirectoryW(planted_log.c_str(), nullptr);
    SetEnvironmentVariableW(L"ZELVIK_PLANTED_LOG", planted_log.c_str());
    bool copied = CopyInto(Exe(), folder, L"Zelvik.exe") &&
                  CopyInto(g_bin + L"\\PReadcardDll.dll", folder, L"PReadcardDll.dll");
    for (const wchar_t *name : kPlantable) {
        copied = copied && CopyInto(g_bin + L"\\planted\\planted.dll", folder, name);
    }
    Check(copied, "copy with planted DLLs beside it");
    const std::wstring exe = folder + L"\\Zelvik.exe";
    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"card:D4C3B2A1"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", "PC/SC: open");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", "PC/SC: read");
        // The UID's byte 0 is the least significant: D4 C3 B2 A1 is A1B2C3D4.
        CheckFields(zelvik, L"2712847316", L"A1B2C3D4", L"3569595041", L"D4C3B2A1", "PC/SC");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭成功", "PC/SC: close");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "PC/SC: a read after close");
    }

    // A desk's readers, each scene read once after an open. A reader that
    // its state or its ATR passes over is never connected to (the stand-in
    // records each connect).
    struct Scene {
        const char *what;
        const wchar_t *scene;
        const wchar_t *status;
        const wchar_t *x_hex;
        const wchar_t *never_connected = L"";  // reader names, '|' between them
        const wchar_t *survey = L"";           // SCardGetStatusChange's result, if it fails
    };
#define TPM_CARD L"Microsoft Virtual Smart Card 0=contact:3B8D0180FBA000000397425446590301C8:6E00"
    const Scene scenes[] = {
        // Windows refuses a connect to an empty contactless reader with
        // SCARD_W_REMOVED_CARD, not pcsc-lite's SCARD_E_NO_SMARTCARD.
        {"an empty reader", L"empty", L"未放置卡片", L"", L"Zelvik Test Reader 0"},
        // A TPM's virtual card is always in its reader, listed first.
        {"a TPM's virtual card, then a card", TPM_CARD L"|ACS ACR122 0=card:D4C3B2A1",
         L"读取卡号成功", L"A1B2C3D4", L"Microsoft Virtual Smart Card 0"},
        {"a TPM's virtual card alone", TPM_CARD L"|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Microsoft Virtual Smart Card 0|ACS ACR122 0"},
        {"a contactless card with a 7-byte UID alone", L"card:04112233445566", L"读取卡号失败",
         L""},
        // Asked for their states first, a key that another program holds
        // and a mute contact slot are passed over without a connect.
        {"a held security key beside an empty reader",
         L"Yubico YubiKey CCID 0=held:" YUBIKEY_ATR L"|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Yubico YubiKey CCID 0|ACS ACR122 0"},
        {"a mute contact slot beside an empty reader",
         L"Alcor Micro USB Smart Card Reader 0=mute|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Alcor Micro USB Smart Card Reader 0|ACS ACR122 0"},
        {"a held security key, then a card",
         L"Yubico YubiKey CCID 0=held:" YUBIKEY_ATR L"|ACS ACR122 0=card:D4C3B2A1", L"读取卡号成功",
         L"A1B2C3D4", L"Yubico YubiKey CCID 0"},
        {"a contactless card that another program holds alone",
         L"held:3B8F8001804F0CA000000306030001000000006A", L"读取卡号失败", L"",
         L"Zelvik Test Reader 0"},
        // A reader unplugged between the list and its state, and a stuck
        // one whose state the service cannot tell: no card, not a failure.
        {"a reader gone since the list, beside an empty reader",
         L"ACS ACR122 0=gone|ACS ACR122 1=empty", L"未放置卡片", L"", L"ACS ACR122 0|ACS ACR122 1"},
        {"a stuck reader beside an empty reader", L"Stuck Reader 0=unavailable|ACS ACR122 0=empty",
         L"未放置卡片", L"", L"Stuck Reader 0|ACS ACR122 0"},
        {"a stuck reader, then a card", L"Stuck Reader 0=unavailable|ACS ACR122 0=card:D4C3B2A1",
         L"读取卡号成功", L"A1B2C3D4", L"Stuck Reader 0"},
        // The state call itself fails: every reader is connected to, and the
        // ATR comes from SCardStatus.
        {"no states: a TPM's card beside an empty reader", TPM_CARD L"|ACS ACR122 0=empty",
         L"未放置卡片", L"", L"", L"80100001"},
        {"no states: a card", L"card:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4", L"", L"80100001"},
        // An answer whose length the service reports beyond the buffer: no
        // number from bytes that were never written.
        {"an answer longer than the buffer", L"overlong:D4C3B2A1", L"读取卡号失败", L""},
        {"a card reset by another program", L"reset:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4"},
        {"a reset card lifted before the reconnect", L"lifted:D4C3B2A1", L"读取卡号失败", L""},
        {"a reader named outside the ANSI code page",
         L"Zelvik 读卡器 0=empty|ACS ACR122 読取機 1=card:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4"},
        {"two cards: the first in list order", L"card:D4C3B2A1|card:44332211", L"读取卡号成功",
         L"A1B2C3D4"},
        // A random ID (first byte 08) is new at every tap: no card number.
        {"a card with a random ID", L"card:08C3B2A1", L"读取卡号失败", L""},
    };
#undef TPM_CARD
    const std::wstring connects = g_work + L"\\connects.txt";
    for (const Scene &scene : scenes) {
        DeleteFileW(connects.c_str());
        {
            ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", scene.scene},
                                       {L"ZELVIK_WINSCARD_CONNECTS", connects},
                                       {L"ZELVIK_WINSCARD_SURVEY", scene.survey}});
            zelvik.Click(btn2);
            CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1",
                       std::string("PC/SC: open, ") + scene.what);
            zelvik.Click(btn6);
            CheckEqual(zelvik.Text(pnl_info), scene.status, std::string("PC/SC: ") + scene.what);
            CheckEqual(zelvik.Text(edt_X_HEX), scene.x_hex, std::string("PC/SC: ") + scene.what);
        }
        const std::string connected = "\n" + FileText(connects);
        const std::wstring never = scene.never_connected;
        for (size_t start = 0; !never.empty() && start <= never.size();) {
            const size_t end = std::min(never.find(L'|', start), never.size());
            const std::string name = checks::Utf8(never.substr(start, end - start));
            Check(connected.find("\n" + name + "\n") == std::string::npos,
                  std::string("PC/SC: ") + scene.what + ": \"" + name + "\" is never connected to");
            start = end + 1;
        }
    }

    // PREADCARD_READER=pcsc:TEXT by a part of a name outside the ANSI code
    // page: the second reader, port 2. (The name really lies outside it:
    // through the ANSI code page it comes back with "?".)
    {
        char ansi[16] = {};
        WideCharToMultiByte(CP_ACP, 0, L"読取機", -1, ansi, sizeof(ansi), nullptr, nullptr);
        Check(std::string(ansi).find('?') != std::string::npos,
              "the reader's name lies outside the ANSI code page " + std::to_string(GetACP()));
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"Zelvik 0=card:44332211|ACS 読取機 0=card:D4C3B2A1"},
                  {L"PREADCARD_READER", L"pcsc:読取機"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 2", "PC/SC: open by a wide name");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", "PC/SC: read by a wide name");
    }

    // The debug file stays under its limit: a file that is full starts
    // over, the full one kept as PATH.old in place of an older one.
    {
        const std::wstring log = g_work + L"\\full.log";
        const std::string filler(1024 * 1024 - 10, 'x');
        HANDLE file =
            CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, filler.data(), static_cast<DWORD>(filler.size()), &written, nullptr);
        CloseHandle(file);
        HANDLE before = CreateFileW((log + L".old").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
        DWORD ignored = 0;
        WriteFile(before, "an older copy", 13, &ignored, nullptr);
        CloseHandle(before);
        Check(written == filler.size(), "a debug file just under its limit");
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"card:08C3B2A1"}, {L"PREADCARD_DEBUG_FILE", log}});
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败",
                   "PC/SC: a random ID with a full debug file");
        const std::string older = FileText(log + L".old");
        Check(older == filler,
              "the full debug file is kept as .old (" + std::to_string(older.size()) + " bytes)");
        const std::string lines = FileText(log);
        Check(lines.size() < 4096 && lines.find("a random ID (first byte 08)") != std::string::npos,
              "the debug file starts over with the new lines (" + std::to_string(lines.size()) +
                  " bytes): " + lines.substr(0, 300));
    }

    // The service stops and starts again after the open (on Windows it
    // stops with the last reader): the old context answers
    // SCARD_E_SERVICE_STOPPED, or ERROR_INVALID_HANDLE (6) as Windows
    // documents it, and the read makes a new one.
    for (const wchar_t *answer : {L"", L"6"}) {
        const std::wstring stopped = g_work + L"\\service-stopped" + answer;
        const std::string what = *answer == 0 ? "SCARD_E_SERVICE_STOPPED" : "ERROR_INVALID_HANDLE";
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"card:D4C3B2A1"},
                                   {L"ZELVIK_WINSCARD_STOPPED", stopped},
                                   {L"ZELVIK_WINSCARD_STOPPED_RESULT", answer}});
        zelvik.Click(btn2);
        HANDLE marker =
            CreateFileW(stopped.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        Check(marker != INVALID_HANDLE_VALUE, "the service restarts");
        CloseHandle(marker);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功",
                   "PC/SC: a read after the service restarted, the old context answering " + what);
        CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", "PC/SC: the number after the restart");
    }

    // Readers plugged in or swapped with the service running on, after the
    // open. A read asks the service for the number of readers along with
    // their states and lists them again only when that number moved or a
    // listed reader answers as unknown: once the first read has learnt the
    // number, reads on an unchanged desk list nothing, and the new reader's
    // card is read at the next read.
    struct Plug {
        const char *what;
        const wchar_t *before;
        const wchar_t *after;
    };
    const Plug plugs[] = {
        {"a reader plugged in after the open", L"ACS ACR122 0=empty",
         L"ACS ACR122 0=empty|ACS ACR122 1=card:D4C3B2A1"},
        {"a reader swapped for another after the open", L"ACS ACR122 0=empty",
         L"Other Reader 0=card:D4C3B2A1"},
    };
    for (const Plug &plug : plugs) {
        const std::wstring plugged = g_work + L"\\plugged";
        const std::wstring lists = g_work + L"\\lists.txt";
        DeleteFileW(plugged.c_str());
        DeleteFileW(lists.c_str());
        const std::string what = std::string("PC/SC: ") + plug.what;
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", plug.before},
                                   {L"ZELVIK_WINSCARD_AFTER", plug.after},
                                   {L"ZELVIK_WINSCARD_PLUGGED", plugged},
                                   {L"ZELVIK_WINSCARD_LISTS", lists}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", what + ": open");
        zelvik.Click(btn6);  // learns the number of readers
        const std::string listed = FileText(lists);
        zelvik.Click(btn6);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"未放置卡片", what + ": before");
        CheckEqual(FileText(lists), listed, what + ": reads on an unchanged desk list nothing");
        HANDLE marker =
            CreateFileW(plugged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        Check(marker != INVALID_HANDLE_VALUE, what + ": the desk changes");
        CloseHandle(marker);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", what);
        CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", what + ": the new reader's card");
    }

    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"noservice"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -1", "PC/SC: no service");
    }
    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"noreader"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -2", "PC/SC: no reader");
    }

    // The debug file names every result by its own name: each connect fails
    // with the next result of the table.
    {
        std::wstring codes;
        for (const PcscResult &result : kPcscResults) {
            wchar_t code[16];
            swprintf(code, 16, L"%s%08lX", codes.empty() ? L"" : L",", result.code);
            codes += code;
        }
        const std::wstring log = g_work + L"\\preadcard.log";
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"errors:" + codes}, {L"PREADCARD_DEBUG_FILE", log}});
        zelvik.Click(btn2);
        for (size_t i = 0; i < sizeof(kPcscResults) / sizeof(kPcscResults[0]); ++i) {
            zelvik.Click(btn6);
        }
        const std::string lines = FileText(log);
        Check(lines.find("preadcard: reader \"Zelvik Test Reader 0\"") != std::string::npos,
              "the debug file holds the reader's lines");
        for (const PcscResult &result : kPcscResults) {
            char number[24];
            std::snprintf(number, sizeof(number), " (0x%08lX)", result.code);
            const size_t at = lines.find(number);
            Check(at != std::string::npos, std::string("debug line for ") + result.name);
            if (at != std::string::npos) {
                const size_t start = lines.rfind(' ', at - 1) + 1;
                CheckEqual(lines.substr(start, at - start), std::string(result.name),
                           std::string("the name of ") + number);
            }
        }
    }

    // Every read above went through System32's winscard.dll, and no planted
    // copy was ever loaded.
    for (const wchar_t *name : kPlantable) {
        const std::wstring marker = planted_log + L"\\loaded-" + name;
        Check(GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES,
              "the planted " + checks::Utf8(name) + " beside Zelvik.exe was never loaded");
    }
}

}  // namespace zelvik_test
