voftp_add_benchmark(voftp_bench_tls ${CMAKE_CURRENT_LIST_DIR}/voTlsBench.cpp)
