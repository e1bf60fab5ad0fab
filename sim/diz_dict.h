// Dictionary, prompt, diagnostic and notice records: objects introduced to
// the front end before their first use, the input prompts, diagnostics,
// kernel notices, text records and the protocol identification.
#pragma once

#include "diz.h"

// the fixed text of the protocol identification record
extern const char k_tb_version_id[];

// dictionary types; 0 for a kind without one (no warning)
int tb_dict_type(int kind);
// the dictionary type of an object; a kind without one warns and gives 129
int tb_dict_get_type(const hd *object);
// tag 2 for a statistic, else tag 1
int tb_dict_etag(const hd *object);

// An object's did: 0 for null; with a stream its dictionary record goes out
// first when it has not been sent.
tb_did tb_get_did(tb_stream *s, const void *object);
// A phase word: a phase object is introduced as by tb_get_did; *is_object
// tells whether the word is a did.
intptr_t tb_get_did_phase(tb_stream *s, intptr_t phase, int32_t *is_object);
// fills and sends the dictionary record (tag 1 or 2); 1 when it went out
int tb_bld_dict(tb_stream *s, int tag, const hd *object);

void tb_fill_line(tb_line *line);
void tb_bld_prompt(int code, int line, int model_advanced, const char *text);
void tb_bld_exception(const char *text, int level);
void tb_bld_text_arb(int tag, const char *text);
void tb_bld_message(const char *text);
void tb_bld_id();
void tb_bld_null(int tag);
