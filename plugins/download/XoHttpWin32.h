// The HTTP class of the picture upload: one POST to one server, its answer
// kept in memory (bounded) for the caller to read. Used in this order:
//
//   http->GetPropertyByName("PostData")->Set(block, PT_UNKNOWN, size, nullptr, 0, 0);
//   http->SetProperty("PostDataSize", size);
//   http->Connect("example.org:8080");            // or "https://example.org"
//   http->Request("/upload.asp?filename=a+b&...");  // the POST, answer read whole
//   http->GetStatusCode(); while (GetAvailable() > 0) Read(...);
//
// The body is handed over as the data-block property "PostData" (type 11,
// Unknown Data), which carries its size with its address; "PostDataSize"
// says how many of its bytes to send (the whole block when it is not set)
// and may not exceed the block. The block must live until Request returns;
// Request lets go of it and of the size, so each body is sent once.
//
// Only http and https: certificates are verified, redirects are not
// followed (a redirect is the answer), the answer may hold at most 16 MiB,
// and a server that stays silent for "TimeOut" seconds (a setting, default
// 30) ends the request. Errors name the URL without its query, which
// carries the upload's session text.
#pragma once

#include <cstdint>
#include <string>

#include "core/kernel/XoServiceInterfaces.h"
#include "plugins/download/HttpTransfer.h"

ZEPH_CLASS_DESC(XoHttpWin32)

class XoHttpWin32 : public XoDownloadManager {
    ZEPH_DECLARE_CLASS(XoHttpWin32)

    XoHttpWin32();
    ~XoHttpWin32() override;

    // The host name or address, with ":port" when it is not the scheme's,
    // and "https://" in front for https. False for anything else.
    bool Connect(const char* host) override;
    // POSTs the body to the path (beginning with "/", query included) on
    // the connected host and reads the whole answer. True when an answer
    // came, whatever its status.
    bool Request(const char* path) override;
    // The status of the last answer; 0 before one came.
    int32_t GetStatusCode() override;
    // Answer bytes not yet read.
    int32_t GetAvailable() override;
    // The next `count` answer bytes; past the end the buffer is zero-filled.
    void Read(void* buffer, int32_t count) override;

protected:
    void DoAddProperties() override;

private:
    // Binds "PostData" to no block again and forgets "PostDataSize".
    void ReleaseBody();

    // "http://host[:port]" or "https://host[:port]" after a good Connect.
    std::string origin_;
    int32_t post_size_ = -1;
    int32_t timeout_ = 30;
    zephhttp::Answer answer_;
    size_t read_ = 0;
};
