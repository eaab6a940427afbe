# Writes the text file INPUT as OUTPUT with CR LF line ends, whatever ends INPUT has:
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P ToCrLf.cmake
foreach(name IN ITEMS INPUT OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "ToCrLf.cmake: -D${name}=FILE is missing")
  endif()
endforeach()
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
