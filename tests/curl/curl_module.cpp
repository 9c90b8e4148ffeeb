// A module that uses libcurl as the channel's library does: on Windows with curl
// linked in statically, which must work from inside a DLL and export nothing of curl.
#include <curl/curl.h>

#include <string>

#if defined(_WIN32)
#  define CURL_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#  define CURL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

// One GET of `url`, verified against `caFile` when that is not null; `timeoutMs` bounds it.
// Returns the CURLcode; the body, cut to `size` - 1 bytes, goes to `body` with a closing 0.
CURL_MODULE_EXPORT int CurlModuleFetch(const char* url, const char* caFile, const char* resolve, long timeoutMs,
                                       char* body, size_t size) {
  std::string received;
  CURL* handle = curl_easy_init();
  if (!handle) return CURLE_FAILED_INIT;
  curl_slist* resolved = resolve ? curl_slist_append(nullptr, resolve) : nullptr;
  curl_easy_setopt(handle, CURLOPT_URL, url);
  if (caFile) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
  if (resolved) curl_easy_setopt(handle, CURLOPT_RESOLVE, resolved);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  curl_slist_free_all(resolved);
  const std::string kept = received.substr(0, size - 1);
  kept.copy(body, kept.size());
  body[kept.size()] = '\0';
  return code;
}
