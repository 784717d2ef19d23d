#include "plain_windows.h"

#include <signal.h>
#include <sys/ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "hardware.h"

namespace sim {

namespace {

#if !defined(__x86_64__)
#error "plain windows decode x86-64 instructions"
#endif

struct PlainWindow {
    uintptr_t begin, end;
    Seam* seam;
};

// Append-only: the trap reads it without a lock.
constexpr size_t max_plain_windows = 4096;
PlainWindow plain_windows[max_plain_windows];
std::atomic<size_t> plain_window_count{0};
std::mutex registration_mutex;
struct sigaction previous_action;

const PlainWindow* window_at(uintptr_t address) {
    const size_t count = plain_window_count.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i)
        if (address >= plain_windows[i].begin && address < plain_windows[i].end) return &plain_windows[i];
    return nullptr;
}

// --- The instructions: MOV and MOVZX/MOVSX between memory and a register ----

struct Move {
    bool store = false;
    unsigned width = 0;         // bytes moved to or from memory
    unsigned reg = 0;           // register operand, 0-15 (rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8-r15)
    bool high_byte = false;     // ah, ch, dh, bh (reg - 4)
    bool immediate = false;     // a store of value instead of a register
    uint64_t value = 0;
    unsigned register_size = 0; // bytes of the register a load writes
    bool sign_extend = false;
    unsigned length = 0;
};

constexpr int greg_of[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                             REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

bool decode(const uint8_t* code, Move& move) {
    const uint8_t* p = code;
    bool operand16 = false;
    for (;; ++p) {
        if (*p == 0x66) operand16 = true;
        else if (*p != 0x2E && *p != 0x36 && *p != 0x3E && *p != 0x26 && *p != 0x64 && *p != 0x65) break;
    }
    uint8_t rex = 0;
    if ((*p & 0xF0) == 0x40) rex = *p++;
    unsigned opcode = *p++;
    if (opcode == 0x0F) opcode = 0x0F00 | *p++;
    const uint8_t modrm = *p++;
    const unsigned mod = modrm >> 6, rm = modrm & 7, middle = (modrm >> 3) & 7;
    if (mod == 3) return false; // no memory operand
    if (rm == 4) {
        const uint8_t sib = *p++;
        if (mod == 0 && (sib & 7) == 5) p += 4;
    } else if (mod == 0 && rm == 5) {
        p += 4; // rip-relative
    }
    if (mod == 1) p += 1;
    else if (mod == 2) p += 4;

    const unsigned size = rex & 8 ? 8 : operand16 ? 2 : 4;
    move.reg = middle | (rex & 4 ? 8 : 0);
    move.register_size = size;
    switch (opcode) {
    case 0x0FB6: // movzx r, m8
    case 0x0FBE: // movsx r, m8
        move.width = 1;
        move.sign_extend = opcode == 0x0FBE;
        break;
    case 0x0FB7: // movzx r, m16
    case 0x0FBF: // movsx r, m16
        move.width = 2;
        move.sign_extend = opcode == 0x0FBF;
        break;
    case 0x8A: // mov r8, m8
    case 0x88: // mov m8, r8
        move.store = opcode == 0x88;
        move.width = move.register_size = 1;
        move.high_byte = !rex && middle >= 4;
        break;
    case 0x8B: // mov r, m
    case 0x89: // mov m, r
        move.store = opcode == 0x89;
        move.width = size;
        break;
    case 0xC6: // mov m8, imm8
        if (middle != 0) return false;
        move.store = move.immediate = true;
        move.width = 1;
        move.value = *p++;
        break;
    case 0xC7: // mov m, imm16/imm32 (sign-extended to 64 bits)
        if (middle != 0) return false;
        move.store = move.immediate = true;
        move.width = size;
        if (size == 2) {
            move.value = uint64_t(p[0]) | uint64_t(p[1]) << 8;
            p += 2;
        } else {
            const int32_t imm = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                        uint32_t(p[3]) << 24);
            move.value = uint64_t(int64_t(imm));
            p += 4;
        }
        break;
    default:
        return false;
    }
    move.length = static_cast<unsigned>(p - code);
    return true;
}

uint64_t width_mask(unsigned bytes) { return bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1; }

uint64_t register_value(const greg_t* regs, const Move& move) {
    if (move.high_byte) return (uint64_t(regs[greg_of[move.reg - 4]]) >> 8) & 0xFF;
    return uint64_t(regs[greg_of[move.reg]]) & width_mask(move.width);
}

// A load's result, as the instruction leaves it in its register.
void load_register(greg_t* regs, const Move& move, uint64_t value) {
    value &= width_mask(move.width);
    if (move.sign_extend && (value >> (8 * move.width - 1)) & 1) value |= ~width_mask(move.width);
    if (move.high_byte) {
        greg_t& r = regs[greg_of[move.reg - 4]];
        r = greg_t((uint64_t(r) & ~uint64_t(0xFF00)) | (value & 0xFF) << 8);
        return;
    }
    greg_t& r = regs[greg_of[move.reg]];
    switch (move.register_size) {
    case 1:
    case 2: // only the low bytes change
        r = greg_t((uint64_t(r) & ~width_mask(move.register_size)) | (value & width_mask(move.register_size)));
        break;
    case 4: // a 32-bit result clears the upper half
        r = greg_t(value & 0xFFFFFFFF);
        break;
    default:
        r = greg_t(value);
    }
}

// --- The trap -----------------------------------------------------------------

// Registers are bytes read with 8-bit loads and written with 32-bit stores;
// any other width breaks the rules like a bad seam access.
void report_width(const PlainWindow& window, uint32_t offset, const Move& move) {
    char message[256];
    std::snprintf(message, sizeof message, "card %s window %u offset 0x%X: %u-bit %s (registers take 8-bit loads and 32-bit stores)",
                  window.seam->card->name.c_str(), window.seam->window, offset, 8 * move.width,
                  move.store ? "store" : "load");
    Hardware::get().violations.report(message, Hardware::get().settings.abort_on_violation());
}

void on_fault(int, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const PlainWindow* window = window_at(address);
    if (!window) {
        // Not a window: the previous handler sees the fault when the instruction runs again.
        sigaction(SIGSEGV, &previous_action, nullptr);
        return;
    }
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const auto* code = reinterpret_cast<const uint8_t*>(regs[REG_RIP]);
    const uint32_t offset = static_cast<uint32_t>(address - window->begin);
    Move move;
    if (!decode(code, move)) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "card %s window %u offset 0x%X: an instruction other than a move (bytes %02X %02X %02X %02X)",
                      window->seam->card->name.c_str(), window->seam->window, offset, code[0], code[1], code[2],
                      code[3]);
        Hardware::get().violations.report(message, true);
    }
    if (move.store) {
        const uint64_t value = move.immediate ? move.value & width_mask(move.width) : register_value(regs, move);
        if (move.width == 4) seam_write32(window->seam, offset, static_cast<uint32_t>(value));
        else report_width(*window, offset, move);
    } else if (move.width == 1) {
        load_register(regs, move, seam_read8(window->seam, offset));
    } else {
        report_width(*window, offset, move);
        load_register(regs, move, ~uint64_t(0));
    }
    regs[REG_RIP] += move.length;
    errno = saved_errno;
}

} // namespace

void serve_plain_window(void* base, size_t span, Seam* seam) {
    std::lock_guard lock(registration_mutex);
    const auto begin = reinterpret_cast<uintptr_t>(base);
    if (window_at(begin)) return;
    const size_t count = plain_window_count.load(std::memory_order_relaxed);
    if (count == max_plain_windows) {
        Hardware::get().violations.report("too many plain windows", true);
        return;
    }
    if (count == 0) {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous_action);
    }
    plain_windows[count] = {begin, begin + span, seam};
    plain_window_count.store(count + 1, std::memory_order_release);
}

} // namespace sim
