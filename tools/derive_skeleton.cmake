# Derives the parser's skeleton from the installed bison's own yacc.c with
# one change to its error recovery.  Bison shifts the error token again
# after every token it discards, so an error rule's actions would run once
# per discarded token; here a discarded token is followed by another try in
# the same state, so that after an error one action runs and tokens are
# discarded until one can follow.
#   cmake -DIN=<bison's yacc.c> -DOUT=<derived skeleton> -P derive_skeleton.cmake
if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "derive_skeleton: IN and OUT must be given")
endif()
if(NOT EXISTS "${IN}")
  message(FATAL_ERROR "derive_skeleton: bison's skeleton ${IN} does not exist")
endif()
file(READ "${IN}" text)
set(anchor "          yychar = ]b4_symbol(empty, id)[;
        }
    }

  /* Else will try to reuse lookahead token after shifting the error
     token.  */
  goto yyerrlab1;")
set(changed "          yychar = ]b4_symbol(empty, id)[;
          /* Try again in the same state with the next token.  */
          goto yybackup;
        }
    }

  /* Else will try to reuse lookahead token after shifting the error
     token.  */
  goto yyerrlab1;")
string(FIND "${text}" "${anchor}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "derive_skeleton: the error recovery of ${IN} is not the one this build knows; "
                      "the parser's skeleton cannot be derived")
endif()
string(REPLACE "${anchor}" "${changed}" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
