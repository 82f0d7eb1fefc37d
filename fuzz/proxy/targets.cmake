voftp_add_fuzzer(http_header proxy/voHttpHeaderFuzz.cpp)
voftp_add_fuzzer(url_parser proxy/voUrlFuzz.cpp)
voftp_add_fuzzer(http_challenge proxy/voHttpChallengeFuzz.cpp)
voftp_add_fuzzer(socks_reply proxy/voSocksReplyFuzz.cpp)
