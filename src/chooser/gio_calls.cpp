/*
 * Opens the shared library and fills a table with the address of each listed function, once per
 * process. The result sits in a function-local static, so the first caller on any thread does the
 * work while others wait for it. The table is handed out only when every lookup succeeded, so
 * callers need to test one pointer.
 */
#include "src/chooser/gio_calls.h"

#include <dlfcn.h>

#include <string>

namespace chooser {

namespace {

struct Loaded {
    Gio calls;
    bool ok = false;
    std::string failure;
};

Loaded load() {
    Loaded out;
    // Never closed: GLib's types and threads cannot be torn down.
    void* const library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        out.failure = why != nullptr ? why : "libgio-2.0.so.0 cannot be loaded";
        return out;
    }
    // Only the first missing name goes into the failure text.
    bool all = true;
    // GLib's own functions come through GIO's dependencies.
#define NODEWARD_GIO_LOOKUP(name)                                                  \
    out.calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (out.calls.name == nullptr && all) {                                        \
        all = false;                                                               \
        out.failure = std::string("libgio-2.0.so.0 has no ") + #name;              \
    }
    NODEWARD_GIO_CALLS(NODEWARD_GIO_LOOKUP)
#undef NODEWARD_GIO_LOOKUP
    out.ok = all;
    return out;
}

const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

}  // namespace

const Gio* gio() { return loaded().ok ? &loaded().calls : nullptr; }

const char* gio_failure() { return loaded().failure.c_str(); }

}  // namespace chooser
