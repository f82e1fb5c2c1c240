# The front-end library that both programs build: configuration, first-run
# dialogue, start-up steps, text conversion, history, reader thread and the
# layout of chat text on a screen. No curses and no platform headers here;
# each program adds its own private-file writer (sources relative to the
# calling directory).
#   chat_add_frontend_shared(<private-file writer sources>...)
set(chat_frontend_shared_sources
  ${CMAKE_CURRENT_LIST_DIR}/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/first_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reader_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_convert.cpp
)

function(chat_add_frontend_shared)
  add_library(chat_frontend_shared STATIC ${chat_frontend_shared_sources} ${ARGN})
  target_include_directories(chat_frontend_shared PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(chat_frontend_shared PUBLIC chat_core)
endfunction()
