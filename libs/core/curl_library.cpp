// libcurl is opened on its first use instead of by the loader before main: with the TLS,
// LDAP, SSH and RTMP libraries it brings, it adds a tenth to the time the program takes to
// reach main, and the window needs none of it. Its first user is the first client, made on
// a runtime thread while the window is being built.
//
// The functions below stand in for libcurl's own under the same names; they are hidden, so
// the library, opened on its own, never finds them in place of its own functions. The three
// that take a list of arguments are in curl_varargs.c.

#define CURL_DISABLE_TYPECHECK 1

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#pragma GCC visibility push(hidden)
#include <curl/curl.h>

#include "core/curl_library.h"

namespace {

struct Library {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    zl_curl_easy_setopt_t easy_setopt;
    zl_curl_easy_getinfo_t easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_free) free;
    decltype(&curl_getdate) getdate;
    decltype(&curl_share_init) share_init;
    zl_curl_share_setopt_t share_setopt;
    decltype(&curl_share_cleanup) share_cleanup;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_strerror) url_strerror;
};

[[noreturn]] void cannot_load(const char* what) {
    const char* why = dlerror();
    std::fprintf(stderr, "zuvelo-launcher: libcurl (libcurl.so.4) cannot be used: %s%s%s\n", what,
                 why != nullptr ? ": " : "", why != nullptr ? why : "");
    std::abort();
}

template <class F>
void bind(void* handle, F& slot, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) cannot_load(name);
    slot = reinterpret_cast<F>(symbol);
}

Library open_library() {
    // The package's soname: the same ABI the headers describe.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) cannot_load("opening it");
    Library lib{};
    bind(handle, lib.global_init, "curl_global_init");
    bind(handle, lib.easy_init, "curl_easy_init");
    bind(handle, lib.easy_setopt, "curl_easy_setopt");
    bind(handle, lib.easy_getinfo, "curl_easy_getinfo");
    bind(handle, lib.easy_perform, "curl_easy_perform");
    bind(handle, lib.easy_cleanup, "curl_easy_cleanup");
    bind(handle, lib.easy_strerror, "curl_easy_strerror");
    bind(handle, lib.slist_append, "curl_slist_append");
    bind(handle, lib.slist_free_all, "curl_slist_free_all");
    bind(handle, lib.free, "curl_free");
    bind(handle, lib.getdate, "curl_getdate");
    bind(handle, lib.share_init, "curl_share_init");
    bind(handle, lib.share_setopt, "curl_share_setopt");
    bind(handle, lib.share_cleanup, "curl_share_cleanup");
    bind(handle, lib.url, "curl_url");
    bind(handle, lib.url_cleanup, "curl_url_cleanup");
    bind(handle, lib.url_set, "curl_url_set");
    bind(handle, lib.url_get, "curl_url_get");
    bind(handle, lib.url_strerror, "curl_url_strerror");
    return lib;
}

const Library& lib() {
    static const Library loaded = open_library();
    return loaded;
}

}  // namespace

extern "C" {

zl_curl_easy_setopt_t zl_curl_easy_setopt_entry(void) {
    return lib().easy_setopt;
}

zl_curl_easy_getinfo_t zl_curl_easy_getinfo_entry(void) {
    return lib().easy_getinfo;
}

zl_curl_share_setopt_t zl_curl_share_setopt_entry(void) {
    return lib().share_setopt;
}

CURLcode curl_global_init(long flags) {
    return lib().global_init(flags);
}

CURL* curl_easy_init(void) {
    return lib().easy_init();
}

CURLcode curl_easy_perform(CURL* handle) {
    return lib().easy_perform(handle);
}

void curl_easy_cleanup(CURL* handle) {
    lib().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return lib().easy_strerror(code);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    return lib().slist_append(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
    lib().slist_free_all(list);
}

void curl_free(void* p) {
    lib().free(p);
}

time_t curl_getdate(const char* text, const time_t* unused) {
    return lib().getdate(text, unused);
}

CURLSH* curl_share_init(void) {
    return lib().share_init();
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    return lib().share_cleanup(share);
}

CURLU* curl_url(void) {
    return lib().url();
}

void curl_url_cleanup(CURLU* handle) {
    lib().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* content, unsigned int flags) {
    return lib().url_set(handle, part, content, flags);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** out, unsigned int flags) {
    return lib().url_get(handle, part, out, flags);
}

const char* curl_url_strerror(CURLUcode code) {
    return lib().url_strerror(code);
}

}  // extern "C"

#pragma GCC visibility pop
