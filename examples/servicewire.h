#pragma once

// How the sample host and the reference service speak HTTP/1.1 to each other.
//
// A request is `POST /agent/<kind>` (the --agent names: datetime, status, server,
// patientmanager, patientdata, patientdatalist) with the agent's request body,
// the XML form of its query or nothing, as the body in UTF-8. The library's
// verb travels in kVerbHeader and the agent's name in the host's container in
// kAgentHeader (for the service's log). kReplyFileHeader, when present, names
// the file of the service's reply folder that answers this request in place of
// the usual lookup (the sample host's scripted error and bad replies).
// kRequestIdHeader, when present, is 1 to 64 characters of [A-Za-z0-9._-]
// (else the service answers 400), and the service's reply carries it back
// unchanged, whatever its status, so that a client can tell which request a
// reply answers.
//
// A reply is `200` with kXmlContentType and the XML form of one DTO; the DTO's
// type name is the name of the root element ("Dto.CDtoTalvorServer"). An error
// of the service itself is such a reply, a Dto.CDtoError. Any other status is
// a transport failure: 404 for an unknown agent path, 400 for a body that does
// not read, 413 for a body over the service's limit, 503 for a request the
// service refuses. The service's other refusals are in its own documentation.
namespace ServiceWire {

inline constexpr char kAgentPathPrefix[] = "/agent/";
inline constexpr char kAgentPathPattern[] = "/agent/([A-Za-z0-9_.-]+)";
inline constexpr char kVerbHeader[] = "X-Agent-Verb";
inline constexpr char kAgentHeader[] = "X-Agent-Name";
inline constexpr char kReplyFileHeader[] = "X-Reply-File";
inline constexpr char kRequestIdHeader[] = "X-Request-Id";
inline constexpr char kXmlContentType[] = "application/xml; charset=utf-8";

}  // namespace ServiceWire
