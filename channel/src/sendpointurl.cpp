/*
 * Turns the text of an endpoint URL into a checked SEndpointUrl, using libcurl's URL parser to
 * split it. Parse refuses what an endpoint may not contain, decides whether plain HTTP is allowed
 * for the host, and rebuilds the base from the accepted parts, so that paths can be appended to it
 * directly.
 */
#include "sendpointurl.h"

#include <curl/curl.h>

#include <memory>

#include "channel/cchannelerror.h"
#include "socketpeek.h"

namespace Channel {

namespace {

// The deleters release the parser's handle and strings on each way out of Parse, including its
// throws.
struct SUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct SPartDeleter {
  void operator()(char* part) const noexcept { curl_free(part); }
};
using CUrlPart = std::unique_ptr<char, SPartDeleter>;

// The part of `url`, or null when the URL has none.
CUrlPart Part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return CUrlPart();
  return CUrlPart(text);
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  // Names are compared as text and not resolved, so another name that points to this machine does
  // not count as loopback.
  if (host == "localhost" || host == "::1") return true;
  return IsLoopbackIpv4(std::string(host));
}

SEndpointUrl SEndpointUrl::Parse(std::string_view text, bool allowPlainBeyondLoopback) {
  const std::string url(text);
  const auto fail = [&url](const std::string& why) { return CChannelError("endpoint \"" + url + "\": " + why); };
  if (url.empty()) throw fail("empty");
  const std::unique_ptr<CURLU, SUrlDeleter> handle(curl_url());
  if (!handle) throw CChannelError("endpoint: out of memory");
  // No guessing of a scheme: the caller names http or https. Any scheme
  // parses, so that the one refused below is named the same whatever
  // protocols the client was built with.
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw fail("not a URL");
  const CUrlPart scheme = Part(handle.get(), CURLUPART_SCHEME);
  const CUrlPart host = Part(handle.get(), CURLUPART_HOST);
  if (!scheme || !host || !*host) throw fail("no host");
  SEndpointUrl endpoint;
  const std::string schemeText(scheme.get());
  if (schemeText == "https") {
    endpoint.m_tls = true;
  } else if (schemeText != "http") {
    throw fail("the scheme must be https or http");
  }
  if (Part(handle.get(), CURLUPART_USER) || Part(handle.get(), CURLUPART_PASSWORD))
    throw fail("a user or password has no place in it");
  if (Part(handle.get(), CURLUPART_QUERY) || Part(handle.get(), CURLUPART_FRAGMENT))
    throw fail("a query or fragment has no place in it");
  endpoint.m_host = host.get();
  // libcurl returns an IPv6 host in brackets; they come off here so that "::1" is recognised as
  // loopback.
  if (endpoint.m_host.size() > 2 && endpoint.m_host.front() == '[')
    endpoint.m_host = endpoint.m_host.substr(1, endpoint.m_host.size() - 2);
  endpoint.m_loopback = IsLoopbackHost(endpoint.m_host);
  if (!endpoint.m_tls && !endpoint.m_loopback && !allowPlainBeyondLoopback)
    throw fail("plain HTTP beyond loopback needs m_allowPlainHttpBeyondLoopback (unsafe for patient data)");
  // Without a flag asking for the default, libcurl reports a port only when the URL names one, so
  // the base gains none of its own.
  const CUrlPart port = Part(handle.get(), CURLUPART_PORT);
  const CUrlPart path = Part(handle.get(), CURLUPART_PATH);
  // A URL without a path yields "/", which the loop below reduces to nothing, so appending
  // "/agent/..." never doubles the slash.
  std::string prefix = path ? path.get() : "";
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  const bool ipv6 = endpoint.m_host.find(':') != std::string::npos;
  endpoint.m_base = schemeText + "://" + (ipv6 ? "[" + endpoint.m_host + "]" : endpoint.m_host) +
                    (port ? std::string(":") + port.get() : std::string()) + prefix;
  return endpoint;
}

}  // namespace Channel
