// A failure of the HTTP transport, with the numeric code of the platform's URL errors, which
// the storage errors and the user texts show. A plain value thrown as an exception.
#pragma once

#include <exception>
#include <ostream>

namespace tovra {

class URLError : public std::exception {
public:
    enum Code : int {
        unknown = -1,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        internationalRoamingOff = -1018,
        dataNotAllowed = -1020,
        secureConnectionRequired = -1022, // a redirect or request to plain http off loopback
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
    };

    explicit URLError(int code) : m_code(code) {}
    int code() const { return m_code; }
    const char *what() const noexcept override { return "URLError"; }
    friend bool operator==(const URLError &a, const URLError &b) { return a.m_code == b.m_code; }

    // The error for a libcurl result; `osErrno` is the socket's errno when curl reports one.
    static URLError fromCurl(int curlCode, long osErrno = 0);

private:
    int m_code;
};

inline void PrintTo(const URLError &error, std::ostream *os) { *os << "URLError(" << error.code() << ")"; }

} // namespace tovra
