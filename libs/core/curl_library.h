/* The variadic functions of libcurl as the library opened by curl_library.cpp has them, for
   the stand-ins of curl_varargs.c. Included by C and C++; hidden like the stand-ins. */
#pragma once

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CURLcode (*zl_curl_easy_setopt_t)(CURL*, CURLoption, ...);
typedef CURLcode (*zl_curl_easy_getinfo_t)(CURL*, CURLINFO, ...);
typedef CURLSHcode (*zl_curl_share_setopt_t)(CURLSH*, CURLSHoption, ...);

zl_curl_easy_setopt_t zl_curl_easy_setopt_entry(void);
zl_curl_easy_getinfo_t zl_curl_easy_getinfo_entry(void);
zl_curl_share_setopt_t zl_curl_share_setopt_entry(void);

#ifdef __cplusplus
}
#endif
