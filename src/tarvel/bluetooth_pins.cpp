// SPDX-License-Identifier: MIT
#ifdef _WIN32
#  include <windows.h>
#else
#  include <string.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "bluetooth.h"
#include "thread_annotations.h"

namespace tarvel {
namespace {

// Keeps PINs in a process-wide map from upper-cased device address to four characters and a
// terminating zero. Storing, looking up and forgetting take the same mutex, and the bytes of a PIN
// are wiped before its entry is replaced or erased.
struct pin_store {
    checked_mutex mx; // a leaf
    std::map<std::string, std::array<char, 5>> pins GUARDED_BY(mx);
};

pin_store &store() {
    static pin_store *s = new pin_store;
    return *s;
}

// A wipe the compiler may not drop as a dead store.
void wipe(char *p, size_t n) {
#ifdef _WIN32
    SecureZeroMemory(p, n);
#else
    explicit_bzero(p, n);
#endif
}

std::string key_of(std::string address) {
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return address;
}

} // namespace

// Reads exactly four characters, so pin must point to at least that many. The zeroed fifth byte
// ends the string, and the local copy is wiped after it is stored.
void bt_remember_pin(const std::string &address, const char *pin) {
    std::array<char, 5> p{};
    std::copy_n(pin, 4, p.begin());
    pin_store &s = store();
    checked_lock lk(s.mx);
    auto &slot = s.pins[key_of(address)];
    wipe(slot.data(), slot.size());
    slot = p;
    wipe(p.data(), p.size());
}

bool bt_lookup_pin(const std::string &address, std::array<char, 5> &pin) {
    pin_store &s = store();
    checked_lock lk(s.mx);
    auto it = s.pins.find(key_of(address));
    if (it == s.pins.end())
        return false;
    pin = it->second;
    return true;
}

void bt_forget_pins() {
    pin_store &s = store();
    checked_lock lk(s.mx);
    // Wiped first, since clear() frees the nodes without erasing their bytes.
    for (auto &[address, pin] : s.pins)
        wipe(pin.data(), pin.size());
    s.pins.clear();
}

} // namespace tarvel
