// The exports of libtapline, the capture library. Front ends load it by name
// at run time and resolve these symbols with dlsym; the types of the exports
// are those of capture/CaptureAbi.h, checked where they are defined.
#pragma once

#include "capture/CaptureAbi.h"

#define TAPLINE_EXPORT extern "C" __attribute__((visibility("default")))

// Starts capturing; callback is called on the library's own threads, one
// event at a time per exchange. Returns 0 on success.
TAPLINE_EXPORT int32_t InitHTTP(CAPTURE_CALLBACK callback, void* context);
// Stops capturing; no callback runs after it returns. Returns 0.
TAPLINE_EXPORT int32_t CloseHTTP(void);
// Options before InitHTTP: "listen" (HOST:PORT, default 127.0.0.1:8888),
// "replay" (a HAR file; replaces the proxy), "pace" ("fast" or "recorded"),
// "header-timeout" (seconds a client has for a request header, default 30),
// "max-connections" (client connections at once, default 1024),
// "allow-private-targets" ("1": a proxy listening beyond loopback may still
// connect to loopback, link-local and unspecified addresses; default "0"),
// "ca-dir" (the folder of the user's certificate authority; empty: the
// default, $XDG_DATA_HOME/wirelens/ca or ~/.local/share/wirelens/ca),
// "intercept-tls" ("1": read CONNECT tunnels), "upstream-insecure" ("1": do
// not verify origins), "upstream-ca" (a PEM file of authorities trusted for
// origins besides the system store; read at start), "no-intercept" (a
// comma-separated list of hosts tunnelled unread: "host", "*.domain" for its
// subdomains, ".domain" for both).
// "sniff" (an interface, "any" for all: passive capture of plain HTTP in place
// of the proxy; needs CAP_NET_RAW), "sniff-filter" (a BPF expression; default: all
// TCP, IPv6 extension headers included), "read-pcap" (a pcap or pcapng file read
// the same way, ENDED at its end), "sniff-held-limit" (bytes all connections may
// hold while waiting for lost segments, for tests and tuning; "0": the default, 64 MiB).
// "ebpf" ("1": every program's HTTPS read out of the system's OpenSSL by eBPF
// probes in place of the proxy; needs root or CAP_BPF and CAP_PERFMON).
// Returns 0, or -1 for an unknown name or a malformed value.
TAPLINE_EXPORT int32_t SetCaptureOption(const char* name, const char* value);

// Current state (CAPTURE_STATUS_*); when message is not null, the last error or warning text
// (NUL-terminated, cut to size) is copied there. While intercepting HTTPS it
// also tells the hosts whose clients refused the interception certificate
// (capture/ClientRefusalText.h).
TAPLINE_EXPORT int32_t GetCaptureStatus(char* message, int32_t size);

// Opens the certificate authority in the "ca-dir" folder, creating the folder
// (0700), its key and its certificate on first use, and copies the path of the
// certificate clients must trust (NUL-terminated, cut to size) to certPath.
// Returns 0, or -1 with the reason in GetCaptureStatus's message. Meant for
// before InitHTTP: a failure sets the status to CAPTURE_STATUS_FAILED.
TAPLINE_EXPORT int32_t PrepareAuthority(char* certPath, int32_t size);

// Like PrepareAuthority, but copies the authority's public key pin: the
// base64 SHA-256 of its SubjectPublicKeyInfo (what Chromium's
// --ignore-certificate-errors-spki-list takes).
TAPLINE_EXPORT int32_t GetAuthorityPin(char* pin, int32_t size);

// The extension of the record that the library is delivering to the calling
// thread (see CAPTURE_EVENT_EX), or null for any other record.
TAPLINE_EXPORT const CAPTURE_EVENT_EX* GetCaptureEventEx(const CAPTURE_EVENT* event);
