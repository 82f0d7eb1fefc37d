voftp_add_fuzzer(http_header proxy/voHttpHeaderFuzz.cpp)
