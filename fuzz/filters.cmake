# Query-filter JSON reading, rendering and writing; included from fuzz/CMakeLists.txt.
tq_fuzz_target(filter_json
  SOURCES src/statements/TQMFilter.cpp src/statements/TQMFilterSql.cpp src/statements/TQMQueryFilter.cpp
          src/statements/TQMQueryFilterClause.cpp
  DEPS tq_statements)
