# The Vim engine: key sequences, with ":" and "/" lines, over short texts on the test buffer.
tovra_fuzzer(vim-keys DEPS TovraVim SEEDS Fuzz/Seeds/vim-keys)
target_sources(fuzz-vim-keys PRIVATE ${CMAKE_SOURCE_DIR}/Tests/TovraVimTests/FakeVimBuffer.cpp)
target_include_directories(fuzz-vim-keys PRIVATE ${CMAKE_SOURCE_DIR}/Tests/TovraVimTests)
