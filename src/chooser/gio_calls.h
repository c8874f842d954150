// GLib and GIO, loaded the first time the window asks for a file or a folder
// rather than at start: most sessions never open a file dialog, and the two
// libraries with their own dependencies take well over a megabyte resident
// once mapped and set up. The program does not link them; this module reaches
// them only through the table below.
#pragma once

#include <gio/gio.h>

namespace chooser {

// Every GLib and GIO function the module calls. A call that is not listed here
// does not link, since the program does not link the libraries.
#define NODEWARD_GIO_CALLS(X)                   \
    X(g_cancellable_cancel)                     \
    X(g_cancellable_new)                        \
    X(g_dbus_address_escape_value)              \
    X(g_dbus_connection_call)                   \
    X(g_dbus_connection_call_finish)            \
    X(g_dbus_connection_flush)                  \
    X(g_dbus_connection_flush_finish)           \
    X(g_dbus_connection_get_unique_name)        \
    X(g_dbus_connection_new_for_address)        \
    X(g_dbus_connection_new_for_address_finish) \
    X(g_dbus_connection_signal_subscribe)       \
    X(g_dbus_connection_signal_unsubscribe)     \
    X(g_error_free)                             \
    X(g_error_matches)                          \
    X(g_filename_from_uri)                      \
    X(g_free)                                   \
    X(g_get_home_dir)                           \
    X(g_get_user_special_dir)                   \
    X(g_idle_source_new)                        \
    X(g_io_error_quark)                         \
    X(g_main_context_iteration)                 \
    X(g_main_context_new)                       \
    X(g_main_context_pop_thread_default)        \
    X(g_main_context_push_thread_default)       \
    X(g_main_context_unref)                     \
    X(g_object_unref)                           \
    X(g_source_attach)                          \
    X(g_source_destroy)                         \
    X(g_source_set_callback)                    \
    X(g_source_set_priority)                    \
    X(g_source_unref)                           \
    X(g_timeout_source_new)                     \
    X(g_utf8_make_valid)                        \
    X(g_variant_builder_add)                    \
    X(g_variant_builder_end)                    \
    X(g_variant_builder_init)                   \
    X(g_variant_get)                            \
    X(g_variant_is_of_type)                     \
    X(g_variant_lookup)                         \
    X(g_variant_new)                            \
    X(g_variant_new_boolean)                    \
    X(g_variant_new_bytestring)                 \
    X(g_variant_new_string)                     \
    X(g_variant_type_checked_)                  \
    X(g_variant_unref)

struct Gio {
#define NODEWARD_GIO_MEMBER(name) decltype(&::name) name = nullptr;
    NODEWARD_GIO_CALLS(NODEWARD_GIO_MEMBER)
#undef NODEWARD_GIO_MEMBER
};

// The functions, loaded on the first call, or nullptr when the libraries
// cannot be loaded; any thread. They stay loaded until the program ends.
const Gio* gio();

// Why gio() gave nullptr.
const char* gio_failure();

}  // namespace chooser
