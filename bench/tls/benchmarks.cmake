voftp_add_benchmark(voftp_bench_tls ${CMAKE_CURRENT_LIST_DIR}/voTlsBench.cpp ${CMAKE_CURRENT_LIST_DIR}/voOpenSslSender.cpp)
voftp_add_benchmark(voftp_bench_tls_download ${CMAKE_CURRENT_LIST_DIR}/voTlsDownloadMemory.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/voOpenSslSender.cpp)
