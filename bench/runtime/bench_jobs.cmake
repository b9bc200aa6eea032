# oneTBB is the reference the job system is measured against; nothing else links it.
find_package(TBB REQUIRED)
target_link_libraries(${_name} PRIVATE TBB::tbb)
