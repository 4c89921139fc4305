# Folder import on the worker's share: fingerprints and level imports into a
# fresh store, against the sqlite3 tool writing the same rows
# (bench/library-import).
if(NOT HVX_SANITIZE)
  add_executable(hvx_bench_library_import ${CMAKE_CURRENT_LIST_DIR}/LibraryImportBench.cpp)
  target_link_libraries(hvx_bench_library_import PRIVATE hvx_library hvx_core Qt6::Sql hvx_warnings)
endif()
