// HTTPS requests over libcurl.
#include "network/HttpClient.h"

#include "foundation/Stream.h"

#include <curl/curl.h>

#include <cstdio>

#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// A function's static is built on first use, so a provider may be set even while other globals are
// still being initialised. Access goes through ProxyProviderLock.
TProxyProvider& ProxyProvider() {
  static TProxyProvider provider;
  return provider;
}

std::mutex& ProxyProviderLock() {
  static std::mutex lock;
  return lock;
}

// curl's global set-up must run once before any handle is made; call_once makes requests that
// start together wait for it.
void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's C frames between a callback and curl_easy_perform cannot carry a C++ exception:
// a callback keeps what it raised here, aborts the transfer, and the request raises it again
// once curl has returned.
struct TCallbackError {
  std::exception_ptr Raised;

  // Runs the callback's work and turns an exception into the abort value, which differs by
  // callback: 0 bytes for the writers, 1 for the progress, CURL_READFUNC_ABORT for the reader.
  template <class TResult, class TCall>
  TResult Guard(TResult abort, TCall call) {
    try {
      return call();
    } catch (...) {
      // The first exception is kept, so that a later one cannot hide the cause.
      if (!Raised) Raised = std::current_exception();
      return abort;
    }
  }
};

// Where the reply's body goes: into Sink when there is one, otherwise into Body. It is filled by
// position in PerformHttpRequest, so the order of the first four fields matters.
struct TReceived {
  std::string* Body;
  int64_t MaxBytes;
  TStream* Sink = nullptr;
  TCallbackError* Error;
  int64_t Bytes = 0;
  bool TooLarge = false;
};

// curl takes a return value other than the number of bytes it handed over as a failure and ends
// the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<TReceived*>(user);
  const size_t bytes = size * count;
  // The body grows as its bytes arrive: what the peer announces costs nothing.
  if (received->Bytes + static_cast<int64_t>(bytes) > received->MaxBytes) {
    received->TooLarge = true;
    return 0;  // ends the transfer
  }
  return received->Error->Guard(size_t{0}, [&] {
    if (received->Sink != nullptr) {
      // A short write raises nothing, so the request then fails with curl's own error text.
      if (received->Sink->Write(data, static_cast<int64_t>(bytes)) != static_cast<int64_t>(bytes))
        return size_t{0};
    } else {
      received->Body->append(data, bytes);
    }
    received->Bytes += static_cast<int64_t>(bytes);
    return bytes;
  });
}

struct THeader {
  std::string* Text;
  TCallbackError* Error;
};

// curl calls this once per complete header line, so the status line is found at the start of a
// piece.
size_t AppendHeader(char* data, size_t size, size_t count, void* user) {
  auto* header = static_cast<THeader*>(user);
  const size_t bytes = size * count;
  return header->Error->Guard(size_t{0}, [&] {
    // A new status line (after a redirect or a 100 Continue) starts the header again.
    if (bytes >= 5 && std::string_view(data, 5) == "HTTP/") header->Text->clear();
    // The header text is limited to 64 KiB; a longer one ends the transfer as a failed write.
    if (header->Text->size() + bytes > 65536) return size_t{0};
    header->Text->append(data, bytes);
    return bytes;
  });
}

struct TProgressContext {
  const THttpProgress* Progress;
  TCallbackError* Error;
};

// A progress function that returns false gives 1 here, which makes curl abort, and the request
// ends in an EHttpError.
int ReportProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                   curl_off_t uploadTotal, curl_off_t uploadNow) {
  const auto* context = static_cast<const TProgressContext*>(user);
  return context->Error->Guard(1, [&] {
    return (*context->Progress)(downloadTotal, downloadNow, uploadTotal, uploadNow) ? 0 : 1;
  });
}

struct TSourceContext {
  TStream* Source;
  TCallbackError* Error;
};

size_t ReadSource(char* buffer, size_t size, size_t count, void* user) {
  auto* context = static_cast<TSourceContext*>(user);
  return context->Error->Guard(static_cast<size_t>(CURL_READFUNC_ABORT), [&] {
    const int64_t read = context->Source->Read(buffer, static_cast<int64_t>(size * count));
    // 0 tells curl that the data has ended, so a negative result must be turned into an abort.
    return read < 0 ? static_cast<size_t>(CURL_READFUNC_ABORT) : static_cast<size_t>(read);
  });
}

// curl calls this when it has to send a part again, for example after a redirect. An exception is
// not kept as in the other callbacks; it only becomes a failed seek.
int SeekSource(void* user, curl_off_t offset, int origin) {
  auto* context = static_cast<TSourceContext*>(user);
  const TSeekOrigin from = origin == SEEK_SET   ? TSeekOrigin::soBeginning
                           : origin == SEEK_CUR ? TSeekOrigin::soCurrent
                                                : TSeekOrigin::soEnd;
  try {
    context->Source->Seek(offset, from);
  } catch (...) {
    return CURL_SEEKFUNC_FAIL;
  }
  return CURL_SEEKFUNC_OK;
}

struct TCurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

void SetProxyProvider(TProxyProvider provider) {
  std::lock_guard lock(ProxyProviderLock());
  ProxyProvider() = std::move(provider);
}

TProxyValues GetProxyValues() {
  // The provider is copied under the lock and called outside it, so it may take its time, or set
  // another provider, without blocking on the lock.
  TProxyProvider provider;
  {
    std::lock_guard lock(ProxyProviderLock());
    provider = ProxyProvider();
  }
  return provider ? provider() : TProxyValues();
}

THttpReply PerformHttpRequest(const THttpRequest& request) {
  InitCurl();
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) throw EHttpError("The HTTP client could not be started");
  CURL* handle = curl.get();
  // Stays empty when curl gives no detail; the failure message then falls back to the text for the
  // result code.
  char errorText[CURL_ERROR_SIZE] = {};
  THttpReply reply;
  TCallbackError callbackError;
  TReceived received{&reply.Body, request.MaxReplyBytes, request.BodySink, &callbackError};
  THeader header{&reply.Header, &callbackError};
  const TProgressContext progress{&request.Progress, &callbackError};

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, request.Url.c_str());
  // The same list holds for redirects, so an https request cannot be led on to plain http unless
  // the caller allows it.
  const char* protocols = request.AllowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // The certificate must chain to a known authority, and the value 2 below also requires it to
  // match the host name.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.CAFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.CAFile.c_str());
  // Keeps curl from using signals for its time-outs, which would not suit a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.TimeoutMs));
  // Less than a byte a second for the time-out ends the transfer.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl counts whole seconds here and takes 0 as no limit, so the time is rounded up: 1500 ms
  // gives 2 and 500 ms gives 1 instead of 0.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>((request.TimeoutMs + 999) / 1000));
  // Unlike the time-out above, this limits the whole transfer even while data keeps moving.
  if (request.DeadlineMs > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.DeadlineMs));
  // A reply that announces more than it may bring is refused before its body.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(request.MaxReplyBytes));
  // AppendBody counts the bytes as well, because a reply need not announce its length.
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  // Large transfers move in larger pieces, as the curl program does.
  if (request.BodySink != nullptr || !request.Form.empty()) {
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
  }
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &AppendHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &header);
  if (request.Progress) {
    // curl reports no progress by default, so setting the function alone would have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
  }

  // The request's own proxy comes before the provider's, and the provider is not asked at all when
  // the request wants no proxy.
  const TProxyValues proxy = !request.UseProxy ? TProxyValues()
                             : request.Proxy ? *request.Proxy
                                             : GetProxyValues();
  // An empty proxy also keeps curl from taking one from the environment.
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.Use ? proxy.Server.c_str() : "");
  if (proxy.Use) {
    curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port));
    if (proxy.Authentication) {
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.UserName.c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
    }
  }

  curl_slist* list = nullptr;
  for (const std::string& header : request.Headers) {
    curl_slist* longer = curl_slist_append(list, header.c_str());
    // A failed append returns null and leaves the old list as it was, so that list is freed by
    // hand; the owning pointer takes over only after the loop.
    if (longer == nullptr) {
      curl_slist_free_all(list);
      throw EHttpError("The HTTP client could not be started");
    }
    list = longer;
  }
  // curl keeps the pointer without copying the list, so it must live until the transfer is done.
  const std::unique_ptr<curl_slist, TCurlFree> headers(list);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  std::unique_ptr<curl_mime, TCurlFree> form;
  std::vector<TSourceContext> sources;
  // The parts' callbacks point into it: it must not move.
  sources.reserve(request.Form.size());
  if (!request.Form.empty()) {
    form.reset(curl_mime_init(handle));
    if (!form) throw EHttpError("The HTTP client could not be started");
    for (const THttpFormPart& field : request.Form) {
      curl_mimepart* part = curl_mime_addpart(form.get());
      // The stream is sent from its start, so that the data matches the full size given to curl
      // below.
      if (field.Source != nullptr) field.Source->SetPosition(0);
      if (field.Source != nullptr) sources.push_back({field.Source, &callbackError});
      // A stream is read piece by piece during the transfer, while data held in memory is copied
      // into the part at once.
      const CURLcode data =
          field.Source != nullptr
              ? curl_mime_data_cb(part, field.Source->GetSize(), &ReadSource, &SeekSource,
                                  nullptr, &sources.back())
              : curl_mime_data(part, field.Data.data(), field.Data.size());
      if (part == nullptr || curl_mime_name(part, field.Name.c_str()) != CURLE_OK ||
          data != CURLE_OK ||
          (!field.FileName.empty() &&
           curl_mime_filename(part, field.FileName.c_str()) != CURLE_OK) ||
          (!field.ContentType.empty() &&
           curl_mime_type(part, field.ContentType.c_str()) != CURLE_OK))
        throw EHttpError("The HTTP client could not be started");
    }
    // A form makes the request a POST; its Method and Body are then not used.
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, form.get());
  } else if (request.Method != "GET") {
    // This changes only the method's name; the POSTFIELDS option is what makes curl send a body.
    // The size is given because the body may hold zero bytes, and curl reads it in place, so the
    // request must outlive the transfer. A GET ignores Body.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.Body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.Body.c_str());
  }

  // An empty file name starts the cookie engine without reading a file.
  if (request.KeepCookies) curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");

  const CURLcode result = curl_easy_perform(handle);
  // Tested first, because curl's result would only say that a callback stopped the transfer.
  if (callbackError.Raised) std::rethrow_exception(callbackError.Raised);
  // The limit shows in two ways: AppendBody counted too many bytes, or curl refused the announced
  // length.
  if (received.TooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw EHttpError("The reply of " + request.Url + " is larger than " +
                     std::to_string(request.MaxReplyBytes) + " bytes");
  if (result != CURLE_OK) {
    const std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    throw EHttpError("No reply from " + request.Url + ": " + reason);
  }
  long status = 0;
  // An HTTP error status such as 404 is not a failure here; the caller gets it in the reply with
  // its body.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  reply.Status = static_cast<int32_t>(status);
  if (request.KeepCookies) {
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
      // The list belongs to the caller and must be freed; without cookies it is null and the loop
      // adds nothing.
      const std::unique_ptr<curl_slist, TCurlFree> held(cookies);
      for (const curl_slist* line = cookies; line != nullptr; line = line->next)
        reply.Cookies.append(line->data).append("\r\n");
    }
  }
  return reply;
}
