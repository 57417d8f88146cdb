/* The stand-ins for libcurl's functions that take a list of arguments after an option.
   They are C: va_start must name the last parameter, here an enumeration. In C its type is
   compatible with unsigned int, which the argument promotions leave as it is; in C++ the
   enumeration is a type of its own that promotes to another, and va_start on it is
   undefined. Hidden, like the others in curl_library.cpp. */

#define CURL_DISABLE_TYPECHECK 1

#include <stdarg.h>

#pragma GCC visibility push(hidden)
#include <curl/curl.h>

#include "core/curl_library.h"

typedef void (*function_pointer)(void);

/* The value's type follows from the option's number, as libcurl itself reads it. */
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const zl_curl_easy_setopt_t setopt = zl_curl_easy_setopt_entry();
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = setopt(handle, option, va_arg(args, function_pointer));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        code = setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

/* Every kind of information is written through a pointer. */
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return zl_curl_easy_getinfo_entry()(handle, info, out);
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    va_list args;
    va_start(args, option);
    const zl_curl_share_setopt_t setopt = zl_curl_share_setopt_entry();
    CURLSHcode code;
    switch (option) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:
            code = setopt(share, option, va_arg(args, int));
            break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC:
            code = setopt(share, option, va_arg(args, function_pointer));
            break;
        default:
            code = setopt(share, option, va_arg(args, void*));
            break;
    }
    va_end(args);
    return code;
}

#pragma GCC visibility pop
