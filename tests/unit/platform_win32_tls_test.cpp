// Checking and describing a server's certificate in the Windows build, the
// parts that need no server; run under wine by scripts/wine-test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/tls_checks.h"

namespace quillo::win32 {
namespace {

TEST(PlatformWin32Tls, DnsNamesMatchWholeLabelsOnly) {
  struct Case {
    const char* pattern;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"pop.example.jp", "pop.example.jp", true},
      {"POP.Example.JP", "pop.example.jp", true},
      {"pop.example.jp", "pop.example.jp.evil", false},
      {"pop.example.jp", "xpop.example.jp", false},
      {"*.example.jp", "pop.example.jp", true},
      {"*.example.jp", "a.pop.example.jp", false},  // one label only
      {"*.example.jp", "example.jp", false},
      {"*.example.jp", ".example.jp", false},
      {"*.jp", "example.jp", false},  // a whole top-level domain
      {"p*.example.jp", "pop.example.jp", false},
      {"*.*.example.jp", "a.b.example.jp", false},
      {"pop.*.jp", "pop.example.jp", false},
      {"", "pop.example.jp", false},
      {"pop.example.jp", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsNameMatches(c.pattern, c.host), c.matches) << c.pattern << " for " << c.host;
  }
}

TEST(PlatformWin32Tls, HostsAreLookedForWhereTheirKindIsKept) {
  const std::string loopback("\x7f\0\0\x01", 4);
  std::string loopback6(16, '\0');
  loopback6[15] = 1;
  struct Case {
    const char* what;
    std::string host;
    CertificateNames names;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"address in the addresses", "127.0.0.1", {{}, {loopback}, {}}, ""},
      {"IPv6 address", "::1", {{}, {loopback, loopback6}, {}}, ""},
      {"other address", "127.0.0.2", {{}, {loopback}, {}}, "IP address mismatch"},
      {"address only as a name", "127.0.0.1", {{"127.0.0.1"}, {}, {"127.0.0.1"}}, "IP address mismatch"},
      {"name in the DNS names", "pop.example.jp", {{"smtp.example.jp", "pop.example.jp"}, {}, {}}, ""},
      {"name only as the common name", "pop.example.jp", {{}, {}, {"pop.example.jp"}}, ""},
      // Once there are DNS names, the common name no longer counts.
      {"common name beside DNS names",
       "pop.example.jp",
       {{"smtp.example.jp"}, {}, {"pop.example.jp"}},
       "hostname mismatch"},
      {"name for an address certificate", "localhost", {{}, {loopback}, {"pop"}}, "hostname mismatch"},
      {"wildcard name", "pop.example.jp", {{"*.example.jp"}, {}, {}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostRefusal(c.host, c.names), c.refusal) << c.what;
  }
}

TEST(PlatformWin32Tls, ChainFaultsReadAsOnOtherSystemsInTheirOrder) {
  struct Case {
    DWORD status;
    size_t length;
    bool notYetValid;
    const char* hostRefusal;
    const char* refusal;
  };
  const Case cases[] = {
      {0, 2, false, "", ""},
      {CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, 2, false, "", ""},
      {CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT, 1, false, "",
       "unable to get local issuer certificate"},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, 1, false, "", "self-signed certificate"},
      {CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_NOT_TIME_VALID, 3, false, "hostname mismatch",
       "self-signed certificate in certificate chain"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 2, false, "hostname mismatch", "unsuitable certificate purpose"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, 2, false, "", "invalid CA certificate"},
      // The name is checked before the dates.
      {CERT_TRUST_IS_NOT_TIME_VALID, 2, false, "hostname mismatch", "hostname mismatch"},
      {CERT_TRUST_IS_NOT_TIME_VALID, 2, false, "", "certificate has expired"},
      {CERT_TRUST_IS_NOT_TIME_VALID, 2, true, "", "certificate is not yet valid"},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_NOT_TIME_VALID, 2, false, "", "certificate signature failure"},
      {CERT_TRUST_IS_REVOKED, 2, false, "", "certificate revoked"},
      {CERT_TRUST_INVALID_NAME_CONSTRAINTS, 2, false, "", "certificate rejected"},
      {0, 2, false, "IP address mismatch", "IP address mismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChainRefusal(c.status, c.length, c.notYetValid, c.hostRefusal), c.refusal) << std::hex << c.status;
  }
}

TEST(PlatformWin32Tls, NamesReadAsRfc2253) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"Example", "Example"},
      {"Example, Inc.", "Example\\, Inc."},
      {"a+b;c<d>e\"f\\g", "a\\+b\\;c\\<d\\>e\\\"f\\\\g"},
      {"#1", "\\#1"},
      {" lead and trail ", "\\ lead and trail\\ "},
      {"in # the middle", "in # the middle"},
      {"line\nbreak\x1b", "line\\0Abreak\\1B"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // UTF-8 as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Rfc2253Value(c.value), c.written) << c.value;
  EXPECT_EQ(AttributeName("2.5.4.3"), "CN");
  EXPECT_EQ(AttributeName("2.5.4.8"), "ST");
  EXPECT_EQ(AttributeName("1.2.840.113549.1.9.1"), "emailAddress");
  EXPECT_EQ(AttributeName("1.2.3.4"), "1.2.3.4");
}

TEST(PlatformWin32Tls, ExpiryReadsAsOnOtherSystems) {
  struct Case {
    SYSTEMTIME time;
    const char* text;
  };
  const Case cases[] = {
      {{2027, 1, 5, 8, 3, 0, 0, 0}, "Jan  8 03:00:00 2027 GMT"},
      {{2030, 12, 2, 31, 23, 59, 59, 999}, "Dec 31 23:59:59 2030 GMT"},
      {{2024, 0, 0, 1, 0, 0, 0, 0}, ""},
      {{2024, 13, 0, 1, 0, 0, 0, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CertificateTimeText(c.time), c.text);
}

TEST(PlatformWin32Tls, PemFilesGiveEachCertificateBody) {
  const std::string pem =
      "Bundle comment\n"
      "-----BEGIN CERTIFICATE-----\nQUJD\nREVG\n-----END CERTIFICATE-----\n"
      "-----BEGIN PRIVATE KEY-----\nS0VZ\n-----END PRIVATE KEY-----\n"
      "-----BEGIN CERTIFICATE-----\r\nR0hJ\r\n-----END CERTIFICATE-----\r\n"
      "-----BEGIN CERTIFICATE-----\ncut short\n";
  const std::vector<std::string_view> bodies = PemCertificateBodies(pem);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], "\nQUJD\nREVG\n");
  EXPECT_EQ(bodies[1], "\r\nR0hJ\r\n");
  EXPECT_TRUE(PemCertificateBodies("no certificates here").empty());
}

}  // namespace
}  // namespace quillo::win32
