# Writes navdov's manual page from its own help: the program's --help and each verb's --help,
# run at build time, so the page always says what the program says.
#   cmake -DNAVDOV=<program> -DOUTPUT=<navdov.1> -DVERSION=<x.y.z> -P make-manpage.cmake
foreach(required NAVDOV OUTPUT VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make-manpage.cmake needs -D${required}=...")
  endif()
endforeach()

function(run_help out)
  execute_process(COMMAND ${NAVDOV} ${ARGN} --help
                  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAVDOV} ${ARGN} --help failed (${status}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff reads it literally: backslashes escaped, and a line that begins with a dot or an
# apostrophe kept from being read as a request.
function(roff_literal out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(main_help)
string(REGEX REPLACE "\n+$" "" main_help "${main_help}")
# The description is what comes before the usage line.
string(FIND "${main_help}" "\nUsage:" usage_at)
string(SUBSTRING "${main_help}" 0 ${usage_at} description)
string(REGEX REPLACE "^navdov: " "" description "${description}")
string(REGEX MATCH "^[^\n]*" summary "${description}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")

# The verbs: the lines of the "Subcommands:" section, each beginning with the verb's name.
string(FIND "${main_help}" "\nSubcommands:\n" verbs_at)
if(verbs_at EQUAL -1)
  message(FATAL_ERROR "the help of ${NAVDOV} lists no verbs")
endif()
string(SUBSTRING "${main_help}" ${verbs_at} -1 verb_section)
# Each verb's line begins with two spaces and its name; wrapped descriptions are indented more.
string(REGEX MATCHALL "\n  [a-z][a-z-]* " verb_lines "${verb_section}")
set(verbs)
foreach(line IN LISTS verb_lines)
  string(STRIP "${line}" verb)
  list(APPEND verbs ${verb})
endforeach()

roff_literal(summary_roff "${summary}")
roff_literal(description_roff "${description}")
math(EXPR usage_at "${usage_at} + 1")
string(SUBSTRING "${main_help}" ${usage_at} -1 usage)
roff_literal(main_roff "${usage}")
set(page ".TH NAVDOV 1 \"\" \"navdov ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nnavdov \\- ${summary_roff}\n")
string(APPEND page ".SH SYNOPSIS\n.B navdov\n[\\fIOPTIONS\\fR] \\fIVERB\\fR [\\fIARGUMENTS\\fR]\n")
string(APPEND page ".SH DESCRIPTION\n${description_roff}\n")
string(APPEND page ".SH OPTIONS\n.nf\n${main_roff}\n.fi\n.SH VERBS\n")
foreach(verb IN LISTS verbs)
  run_help(verb_help ${verb})
  string(REGEX REPLACE "\n+$" "" verb_help "${verb_help}")
  roff_literal(verb_roff "${verb_help}")
  string(APPEND page ".SS ${verb}\n.nf\n${verb_roff}\n.fi\n")
endforeach()
string(APPEND page ".SH FILES\nThe plug-in NavDovConfig.so in ../lib next to the program, its "
       "language libraries in ../lib/lang, its help in ../share/navdov/help.\n")
string(APPEND page ".SH SEE ALSO\nThe README of the project, which also describes the JSON "
       "output of the verbs.\n")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
