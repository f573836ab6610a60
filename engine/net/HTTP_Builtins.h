// The http_* built-ins, registered in the "Networking.." group: http_get, http_get_file, http_post_string and
// http_request start requests (net/HTTP_Request.h) whose results arrive as the HTTP event (62) with the result maps
// below; the connect-timeout pair and the cross-origin pair (which has nothing to set here) complete the group.
//
// Result maps: text ("id", "url", "result" the body as text up to its first NUL, "http_status",
// "response_headers", "status" 0 when the body was read to its end, else -1); file (the same, "result" the file's
// full path, "status" 0 only when the whole body was written; a failed download leaves an earlier file as it was);
// buffer, for http_request into an empty buffer (the same, "result" the buffer's position after the copy,
// "contentLength" and "sizeDownloaded" the bytes received).
//
// Main thread.
#pragma once

void HTTP_RegisterBuiltins();
