# zlib is only the yardstick (and the compressor of the test data); the library never links it.
find_package(ZLIB REQUIRED)
voftp_add_benchmark(voftp_bench_codecs ${CMAKE_CURRENT_LIST_DIR}/voCodecsBench.cpp)
target_link_libraries(voftp_bench_codecs PRIVATE ZLIB::ZLIB)
