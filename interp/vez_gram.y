%code top {
// The grammar of the command language: statements, declarations and
// expressions, with the actions that build them and the driver that runs
// each complete top-level statement as soon as it is parsed.
}

%code requires {
#include <cstdint>

struct ex;
struct id;
struct ty;
struct cx;
struct ss_stack;
}

%code {
#include "vez_gram_act.h"
}

%define api.token.prefix {YT_}

/* Semantic values are plain words: the shell may leave the parser by a
   non-local jump, so no value may need destroying. */
%union {
    int32_t k;       /* a kind code, a mask, a count */
    uint32_t f;      /* a storage word, a flag set */
    ex *e;
    id *i;
    ty *t;
    cx *c;
    ss_stack *s;
    const char *str;
}

%kind_tokens

%type <i> IDENTIFIER TYPE_IDENTIFIER
%type <e> CONSTANT STRING_CONSTANT

%type <e> statement statement_list compound_statement compound_begin control_statement
%type <e> if_statement if_head if_then_begin loop_statement while_body_begin do_body_begin
%type <e> for_body_begin for_declarations_begin for_declarations_body_begin for_init_expressions
%type <e> for_init_declarations for_declaration jump_statement simulation_statement
%type <e> interactive_statement break_statement break_keyword optional_break_condition
%type <e> break_condition break_action unbreak_statement collect_statement collect_option_list
%type <e> collect_list collect_item print_statement print_head print_item_list print_item
%type <e> set_environment_statement step_statement step_constraint_list step_constraint
%type <e> trace_statement trace_keyword target trans_target optional_trace_condition trace_action
%type <e> change_attributes optional_attribute_block attribute_block attribute_list attribute
%type <e> with_block_begin optional_collect_initializer
%type <k> statement_in_block_begin collect_flag optional_nocharacter print_flag_list print_flag
%type <k> event_set event_list event relative attribute_name attribute_keyword
%type <s> break_condition_begin break_action_begin step_condition_begin trace_condition_begin
%type <s> trace_action_begin topology_begin default_argument_begin
%type <s> binding_begin type_binding_begin reference_binding_begin type_reference_binding_begin
%type <i> statistic_declarator any_identifier optional_tag bit_declarator declarator
%type <i> direct_declarator notype_bit_declarator notype_declarator direct_notype_declarator
%type <i> parameter_declarator parameter_specification enumerator_list enumerator
%type <t> array_suffixes array_suffix pointer function_suffix parameters_begin
%type <t> declaration_specifiers storage_specifiers type_specifiers storage_qualifiers
%type <t> type_name type_name_declarator_begin qualified_type_name_declarator_begin
%type <t> abstract_declarator abstract_pointer_declarator direct_abstract_declarator
%type <t> enum_specifier enum_begin record_specifier record_body_begin derived_record_body_begin
%type <t> typeof_record_body_begin
%type <k> basic_type record_kind statistic_kind function_qualifiers
%type <f> storage_class
%type <e> block_begin node_block_begin initializer braced_initializer
%type <str> optional_description
%type <e> initializer_list initializer_item
%type <c> scope_qualifier
%type <e> string_constants qualified_identifier primary_expression optional_paren_expression
%type <e> postfix_expression unary_expression cast_expression multiplicative_expression
%type <e> additive_expression shift_expression relational_expression equality_expression
%type <e> and_expression xor_expression or_expression logical_and_expression
%type <e> logical_or_expression conditional_expression optional_conditional_expression
%type <e> assignment_expression binding_expression expression optional_expression
%type <e> argument_list argument
%type <k> unary_operator multiplicative_operator additive_operator shift_operator
%type <k> relational_operator equality_operator assignment_operator
%type <str> named_argument_begin

/* The conflicts, each resolved by shifting:
   - "else": it belongs to the nearest open "if";
   - a name followed by "(" is called by its name, not through the value of
     a reference to it;
   - ":" after the tag of a struct, union or object type starts its base,
     not an unnamed bit field;
   - a string constant after the string of a "::typeof" qualifier of a
     declarator continues that string, not the declarator's description. */
%expect 4

%start statement_sequence

%%

/* ---- top level and statements ------------------------------------------- */

statement_sequence
    : %empty
    | statement_sequence statement_begin statement      { if (gr_run_statement($3)) YYACCEPT; }
    ;

statement_begin
    : %empty                                            { gr_statement_begin(); }
    ;

collect_flag
    : "..."                                             { $$ = 0x4; }
    | "category"                                        { $$ = 0x80; }
    | "unshared"                                        { $$ = 0x200; }
    | "while"                                           { $$ = 0x100; }
    ;

statistic_declarator
    : %empty                                            { $$ = nullptr; }
    | any_identifier array_suffixes                     { $$ = $1; $$->type = $2; }
    ;

array_suffixes
    : %empty                                            { $$ = nullptr; }
    | array_suffixes array_suffix                       { $$ = gr_statistic_suffix($1, $2); }
    ;

optional_collect_initializer
    : %empty                                            { $$ = nullptr; }
    | '=' initializer                                   { $$ = $2; }
    ;

compound_begin
    : %empty                                            { $$ = st_compound_begin(nullptr); }
    ;

compound_statement
    : '{' compound_begin statement_list '}'             { $$ = st_compound_end($2, $3); }
    ;

statement_list
    : %empty                                            { $$ = nullptr; }
    | statement_list statement_in_block_begin statement { $$ = gr_append($1, $2, $3); }
    ;

statement_in_block_begin
    : %empty                                            { $$ = an_cf_errors[CF_ERROR]; }
    ;

statement
    : ';'                                               { $$ = gr_empty_statement(); }
    | expression ';'                                    { gr_statement_start(); $$ = st_expr($1); }
    | declaration                                       { $$ = gr_declaration_statement(); }
    | "with" expression ';'                             { gr_statement_start(); $$ = st_with(st_with_expr($2), nullptr); }
    | "with" expression '{' with_block_begin statement_list '}'
                                                        { $$ = st_with_end($4, $5); }
    | control_statement_begin control_statement         { $$ = $2; }
    | error error_begin error_end                       { $$ = gr_error_node(); }
    ;

with_block_begin
    : %empty                                            { gr_statement_start(); $$ = st_with_begin(st_with_expr($<e>-1)); }
    ;

control_statement_begin
    : %empty                                            { gr_statement_start(); }
    ;

error_begin
    : %empty                                            { gr_syntax_error("invalid statement syntax"); }
    ;

error_end
    : ';'
    | '}'
    ;

control_statement
    : if_statement
    | loop_statement
    | compound_statement
    | jump_statement
    | simulation_statement
    | interactive_statement
    ;

if_then_begin
    : %empty                                            { $$ = st_if($<e>-1); }
    ;

if_head
    : "if" '(' expression ')' if_then_begin statement   { $$ = st_if_end($5, $6); }
    ;

if_statement
    : if_head
    | if_head "else" else_begin statement               { $$ = st_else_end($1, $4); }
    ;

else_begin
    : %empty                                            { st_else($<e>-1); gr_forget_last(); }
    ;

while_body_begin
    : %empty                                            { $$ = st_while($<e>-1, $<k>-3); }
    ;

loop_statement
    : "while" optional_nocharacter '(' expression ')' while_body_begin statement
                                                        { $$ = st_while_end($6, $7); }
    | "do" optional_nocharacter do_body_begin statement "while" '(' expression ')' ';'
                                                        { $$ = st_do_end($3, $7, $4); }
    | "for" optional_nocharacter '(' for_init_expressions ';' optional_expression ';'
      optional_expression ')' for_body_begin statement  { $$ = st_for_end($10, $11); }
    | "for" optional_nocharacter '(' for_declarations_begin for_init_declarations ';'
      optional_expression ';' optional_expression ')' for_declarations_body_begin statement
                                                        { $$ = st_compound_end($4, st_for_end($11, $12)); }
    ;

do_body_begin
    : %empty                                            { $$ = st_do($<k>0); }
    ;

for_body_begin
    : %empty                                            { $$ = st_for($<e>-5, $<e>-3, $<e>-1, $<k>-7); }
    ;

for_declarations_begin
    : %empty                                            { $$ = st_compound_begin(nullptr); st_compound_start(p_cx_dcl); }
    ;

for_declarations_body_begin
    : %empty                                            { $$ = st_for($<e>-5, $<e>-3, $<e>-1, $<k>-8); }
    ;

for_init_expressions
    : assignment_expression
    | for_init_expressions ',' binding_expression       { $$ = ex_expr($1, $3); }
    | %empty                                            { $$ = nullptr; }
    ;

for_init_declarations
    : for_declaration
    | for_init_declarations ',' binding_expression      { $$ = ex_expr($1, $3); }
    | for_init_declarations ',' for_declaration         { $$ = gr_join($1, $3); }
    ;

for_declaration
    : declaration_specifiers bit_declarator optional_description
                                                        { $$ = gr_for_declaration($2, $3, 0, nullptr); }
    | declaration_specifiers bit_declarator optional_description for_declaration_initializer_begin
      '=' conditional_expression                        { $$ = gr_for_declaration($2, $3, 1, $6); }
    ;

for_declaration_initializer_begin
    : %empty
    ;

optional_nocharacter
    : %empty                                            { $$ = 0; }
    | "nocharacter"                                     { $$ = 16; }
    ;

jump_statement
    : "break" ';'                                       { $$ = st_break(); }
    | "continue" ';'                                    { $$ = st_continue(nullptr); }
    ;

allocate_begin
    : %empty                                            { st_code = 7; }
    ;

simulation_statement
    : "allocate" allocate_begin assignment_expression ';'
                                                        { $$ = st_allocate($3); st_code = 0; }
    | "change" change_attributes ';'                    { $$ = st_change($2); }
    | "change" change_begin attribute_list ';'          { $$ = st_change(ts_change(ts_tstate($3))); }
    | collect_statement
    | "collect_sample" unary_expression assignment_operator expression ';'
                                                        { $$ = st_collect_sample($3, $2, $4); }
    | "create" create_begin expression ';'              { $$ = st_create($3); st_code = 0; }
    | "delay" optional_conditional_expression ';'       { $$ = st_delay($2); }
    | "destroy" destroy_begin expression ';'            { $$ = st_destroy($3); st_code = 0; }
    | print_statement
    | "release" release_begin optional_expression ';'   { $$ = st_release($3); st_code = 0; }
    | "set" unary_expression assignment_operator conditional_expression ';'
                                                        { $$ = st_set($3, $2, $4); }
    | "sink" optional_attribute_block optional_expression ';'
                                                        { $$ = st_sink($2, $3); }
    | trace_statement
    | "update" expression ';'                           { $$ = st_update($2); }
    ;

change_begin
    : %empty                                            { gr_positional = 20; }
    ;

create_begin
    : %empty                                            { st_code = 9; }
    ;

destroy_begin
    : %empty                                            { st_code = 10; }
    ;

release_begin
    : %empty                                            { st_code = 8; }
    ;

interactive_statement
    : break_statement
    | "break" "trace" optional_conditional_expression ';'
                                                        { $$ = st_break_trace($3); }
    | "continue" "trace" ';'                            { $$ = st_continue(p_ex_special); }
    | "continue" conditional_expression ';'             { $$ = st_continue($2); }
    | "source" conditional_expression ';'               { $$ = st_source_file(0, $2); }
    | "source" "parameter" conditional_expression ';'   { $$ = st_source_file(K_PARAMETER, $3); }
    | step_statement
    | set_environment_statement
    | unbreak_statement
    ;

break_statement
    : break_keyword break_condition break_action        { $$ = st_break_expr($1, -1, p_ex_special, $2, $3); }
    | break_keyword event_set optional_break_condition break_action
                                                        { $$ = st_break_expr($1, $2, p_ex_special, $3, $4); }
    | break_keyword target optional_break_condition break_action
                                                        { $$ = st_break_expr($1, -1, $2, $3, $4); }
    | break_keyword event_set target optional_break_condition break_action
                                                        { $$ = st_break_expr($1, $2, $3, $4, $5); }
    | break_keyword trans_target optional_break_condition break_action
                                                        { $$ = st_break_trans($1, -1, $2, $3, $4); }
    | break_keyword event_set trans_target optional_break_condition break_action
                                                        { $$ = st_break_trans($1, $2, $3, $4, $5); }
    ;

break_keyword
    : "break"                                           { $$ = st_break_begin(); }
    ;

optional_break_condition
    : %empty                                            { $$ = nullptr; }
    | break_condition
    ;

break_condition_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

break_condition
    : "if" break_condition_begin expression             { $$ = $3; p_ss_curr = $2; }
    ;

break_action
    : ';'                                               { $$ = nullptr; }
    | "do" break_action_begin statement                 { $$ = $3; p_ss_curr = $2; }
    ;

break_action_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

unbreak_statement
    : "unbreak" ';'                                     { $$ = st_unbreak(nullptr); }
    | "unbreak" target ';'                              { $$ = st_unbreak($2); }
    | "unbreak" break_statement                         { $$ = gr_unbreak($2); }
    ;

collect_begin
    : %empty                                            { gr_collect_flags = 0; }
    ;

collect_list_begin
    : %empty
    ;

collect_statement
    : "collect" collect_begin collect_options collect_list_begin collect_list ';'
                                                        { $$ = st_collect_end(gr_collect, $5); }
    ;

collect_options
    : '{' '}'                                           { gr_collect = st_collect_begin(gr_collect_flags, nullptr); }
    | '{' collect_option_list '}'                       { gr_collect = st_collect_begin(gr_collect_flags, $2); }
    | %empty                                            { gr_collect = st_collect_begin(4, nullptr); }
    ;

collect_option_list
    : collect_option_list ',' conditional_expression    { $$ = ex_expr($1, sa_breakdown_expr($3, 1)); }
    | conditional_expression                            { $$ = ex_expr(nullptr, sa_breakdown_expr($1, 1)); }
    | collect_option_list ',' collect_flag              { gr_collect_flags |= $3; $$ = $1; }
    | collect_flag                                      { gr_collect_flags |= $1; $$ = nullptr; }
    | error                                             { gr_syntax_error("invalid breakdown list syntax"); $$ = nullptr; }
    ;

collect_list
    : collect_item                                      { $$ = ex_expr(nullptr, $1); }
    | collect_list ',' collect_item                     { $$ = ex_expr($1, $3); }
    ;

collect_item
    : statistic_kind scope_qualifier statistic_declarator optional_description optional_collect_initializer
                                                        { $$ = st_collect(gr_collect, nullptr, $1, $2, $3, $4, $5); }
    | postfix_expression '.' statistic_kind statistic_declarator optional_description optional_collect_initializer
                                                        { $$ = st_collect(gr_collect, $1, $3, nullptr, $4, $5, $6); }
    | postfix_expression "->" statistic_kind statistic_declarator optional_description optional_collect_initializer
                                                        { $$ = st_collect(gr_collect, ex_unary(K_INDIRECT, $1), $3, nullptr, $4, $5, $6); }
    | error                                             { gr_syntax_error("invalid statistic specifier"); $$ = gr_error_node(); }
    ;

print_statement
    : print_head ';'                                    { $$ = st_print_end($1, nullptr, 0); }
    | print_head print_item_list ';'                    { $$ = st_print_end($1, $2, 0); }
    | print_head print_item_list ',' ';'                { $$ = st_print_end($1, $2, 0); }
    | print_head print_item_list ',' "..." ';'          { $$ = st_print_end($1, $2, 256); }
    ;

print_head
    : "print"                                           { $$ = st_print_begin(0x3ffffff); }
    | "print" '{' '}'                                   { $$ = st_print_begin(0); }
    | "print" '{' print_flag_list '}'                   { $$ = st_print_begin($3); }
    ;

print_flag_list
    : print_flag
    | print_flag_list ',' print_flag                    { $$ = $1 | $3; }
    ;

print_flag
    : "call"                                            { $$ = 0x10; }
    | "discipline"                                      { $$ = 0x1; }
    | "module"                                          { $$ = 0x200; }
    | "node"                                            { $$ = 0x4; }
    | "parent"                                          { $$ = 0x2; }
    | "quantity"                                        { $$ = 0x400; }
    | "resource"                                        { $$ = 0x8; }
    | "sibling"                                         { $$ = 0x2; }
    | "statistic"                                       { $$ = 0x20; }
    | "submodel"                                        { $$ = 0x40; }
    | "trans"                                           { $$ = 0x80; }
    | "unshared"                                        { $$ = 0x100; }
    | conditional_expression                            { $$ = gr_constant_mask($1); }
    ;

print_item_list
    : print_item                                        { $$ = ex_expr(nullptr, $1); }
    | print_item_list ',' print_item_begin print_item   { $$ = ex_expr($1, $4); }
    ;

print_item_begin
    : %empty
    ;

print_item
    : assignment_expression                             { $$ = st_print_expr($1); }
    | trans_target                                      { $$ = st_print_trans($1); }
    | '*'                                               { $$ = st_print_item('*', nullptr); }
    | "break"                                           { $$ = st_print_item(K_BREAK, nullptr); }
    | "module"                                          { $$ = st_print_item(K_MODULE, nullptr); }
    | "node"                                            { $$ = st_print_item(K_NODE, nullptr); }
    | "node" target                                     { $$ = st_print_item(K_NODE, $2); }
    | "discipline"                                      { $$ = st_print_item(K_DISCIPLINE, nullptr); }
    | "discipline" target                               { $$ = st_print_item(K_DISCIPLINE, $2); }
    | "parameter"                                       { $$ = st_print_item(K_PARAMETER, nullptr); }
    | "parameter" target                                { $$ = st_print_item(K_PARAMETER, $2); }
    | "resource"                                        { $$ = st_print_item(K_RESOURCE, nullptr); }
    | "statistic"                                       { $$ = st_print_item(K_STATISTIC, nullptr); }
    | "statistic" target                                { $$ = st_print_item(K_STATISTIC, $2); }
    | "submodel"                                        { $$ = st_print_item(K_SUBMODEL, nullptr); }
    | "trace"                                           { $$ = st_print_item(K_TRACE, nullptr); }
    | "typeof" primary_expression                       { $$ = st_print_type($2 ? $2->type : nullptr, $2, nullptr); }
    | TYPE_IDENTIFIER                                   { $$ = gr_print_typedef($1); }
    | "typeof" '(' type_name ')'                        { $$ = st_print_type($3, nullptr, nullptr); }
    | '(' type_name ')'                                 { $$ = st_print_type($2, nullptr, nullptr); }
    ;

set_environment_statement
    : "set" "module" conditional_expression ';'         { $$ = st_set_env(K_MODULE, $3); }
    | "set" "submodel" conditional_expression ';'       { $$ = st_set_env(K_SUBMODEL, $3); }
    | "set" "node" conditional_expression ';'           { $$ = st_set_env(K_NODE, $3); }
    | "set" "resource" conditional_expression ';'       { $$ = st_set_env(K_RESOURCE, $3); }
    | "set" "trans" conditional_expression ';'          { $$ = st_set_env(K_TRANS, $3); }
    ;

step_statement
    : "step" ';'                                        { $$ = st_step(-1, nullptr); }
    | "step" event_set ';'                              { $$ = st_step($2, nullptr); }
    | "step" step_constraint_list ';'                   { $$ = st_step(-1, $2); }
    | "step" event_set step_constraint_list ';'         { $$ = st_step($2, $3); }
    | "step" "continue" optional_conditional_expression ';'
                                                        { $$ = st_step_again($3); }
    ;

step_constraint_list
    : step_constraint                                   { $$ = ex_expr(nullptr, $1); }
    | step_constraint_list ',' step_constraint          { $$ = ex_expr($1, $3); }
    ;

step_constraint
    : "delay" conditional_expression                    { $$ = gr_node(K_DELAY, $2); }
    | "if" step_condition_begin conditional_expression  { $$ = gr_node(K_IF, $3); p_ss_curr = $2; }
    | "quantity" conditional_expression                 { $$ = gr_node(K_QUANTITY, $2); }
    | "submodel" optional_conditional_expression        { $$ = gr_node(K_SUBMODEL, $2); }
    | "node" optional_conditional_expression            { $$ = gr_node(K_NODE, $2); }
    | "resource" optional_conditional_expression        { $$ = gr_node(K_RESOURCE, $2); }
    | "category" optional_conditional_expression        { $$ = gr_node(K_CATEGORY, $2); }
    | "trans" optional_conditional_expression           { $$ = gr_node(K_TRANS, $2); }
    | "unshared" conditional_expression                 { $$ = gr_node(K_UNSHARED, $2); }
    | conditional_expression                            { $$ = gr_step_constraint($1); }
    | error                                             { gr_syntax_error("invalid step constraint"); $$ = gr_error_node(); }
    ;

step_condition_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

trace_statement
    : trace_keyword ';'                                 { $$ = st_trace($1); }
    | trace_keyword target optional_trace_condition trace_action
                                                        { $$ = st_trace_expr($1, -1, $2, $3, $4); }
    | trace_keyword event_set target optional_trace_condition trace_action
                                                        { $$ = st_trace_expr($1, $2, $3, $4, $5); }
    | trace_keyword trans_target optional_trace_condition trace_action
                                                        { $$ = st_trace_trans($1, -1, $2, $3, $4); }
    | trace_keyword event_set trans_target optional_trace_condition trace_action
                                                        { $$ = st_trace_trans($1, $2, $3, $4, $5); }
    | trace_keyword trace_statement                     { $$ = gr_untrace($1, $2); }
    ;

trace_keyword
    : "trace"                                           { $$ = st_trace_begin(K_TRACE); }
    | "trace_suppress"                                  { $$ = st_trace_begin(K_TRACE_SUPPRESS); }
    | "untrace"                                         { $$ = st_trace_begin(K_UNTRACE); }
    ;

target
    : '*'                                               { $$ = p_ex_special; }
    | conditional_expression
    ;

trans_target
    : "trans"                                           { $$ = nullptr; }
    | "trans" target                                    { $$ = $2; }
    ;

event_set
    : '{' event_list '}'                                { $$ = $2; }
    ;

event_list
    : event
    | event_list ',' event                              { $$ = $1 | $3; }
    ;

event
    : "create"                                          { $$ = 0x200; }
    | "delay"                                           { $$ = 0x800; }
    | "discipline"                                      { $$ = 0x40; }
    | "fork"                                            { $$ = 0x1000; }
    | "interrupt"                                       { $$ = 0x20; }
    | "node"                                            { $$ = 0xc; }
    | "node" "enter"                                    { $$ = 0x4; }
    | "node" "return"                                   { $$ = 0x8; }
    | "port"                                            { $$ = 0x100; }
    | "resource"                                        { $$ = 0x80; }
    | "set"                                             { $$ = 0x10; }
    | "source"                                          { $$ = 0x2000; }
    | "submodel"                                        { $$ = 0x3; }
    | "submodel" "enter"                                { $$ = 0x1; }
    | "submodel" "return"                               { $$ = 0x2; }
    | "switch"                                          { $$ = 0x400; }
    | "default"                                         { $$ = 0x4000; }
    | conditional_expression                            { $$ = gr_constant_mask($1); }
    ;

optional_trace_condition
    : %empty                                            { $$ = nullptr; }
    | "if" trace_condition_begin expression             { $$ = $3; p_ss_curr = $2; }
    ;

trace_condition_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

trace_action
    : ';'                                               { $$ = nullptr; }
    | "do" trace_action_begin statement                 { $$ = $3; p_ss_curr = $2; }
    ;

trace_action_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

change_attributes
    : attribute_block                                   { $$ = ts_change($1); }
    ;

optional_attribute_block
    : attribute_block
    | %empty                                            { $$ = nullptr; }
    ;

attribute_block_begin
    : %empty                                            { gr_positional = 20; }
    ;

attribute_block
    : '{' attribute_block_begin attribute_list '}'      { $$ = ts_tstate($3); }
    ;

attribute_list
    : attribute
    | attribute_list ',' attribute                      { $$ = $3 ? ex_expr($1, $3) : $1; }
    ;

attribute
    : optional_conditional_expression                   { $$ = gr_positional_attribute($1); }
    | relative optional_conditional_expression          { $$ = gr_attribute($1, $2); }
    | attribute_keyword                                 { $$ = gr_attribute($1, nullptr); }
    | attribute_name conditional_expression             { $$ = gr_attribute($1, $2); }
    | error                                             { gr_syntax_error("invalid attribute"); $$ = nullptr; }
    ;

relative
    : "sibling"                                         { $$ = 14; }
    | "parent"                                          { $$ = 15; }
    ;

attribute_name
    : "category"                                        { $$ = 20; }
    | "phase"                                           { $$ = 19; }
    | "port"                                            { $$ = 18; }
    | "submodel"                                        { $$ = 13; }
    | "resource"                                        { $$ = 12; }
    | "node"                                            { $$ = 16; }
    | "trans"                                           { $$ = 17; }
    | "if"                                              { $$ = 11; }
    | "prob"                                            { $$ = 4; }
    | "quantity"                                        { $$ = 6; }
    | "char"                                            { $$ = 5; }
    ;

attribute_keyword
    : "auto"                                            { $$ = 10; }
    | "enter"                                           { $$ = 7; }
    | "qpriority"                                       { $$ = 9; }
    | "unshared"                                        { $$ = 8; }
    ;

/* ---- declarations ---------------------------------------------------------- */

member_declarations
    : %empty
    | member_declarations member_declaration
    ;

member_declaration
    : declaration
    | error                                             { gr_syntax_error("invalid syntax"); }
    | ';'
    ;

declaration
    : storage_specifiers notype_init_declarator_list ';'
    | declaration_specifiers init_declarator_list ';'
    | declaration_specifiers ';'                        { tg_shadow(ty_hash($1)); }
    | reserve_declaration
    | declaration_block
    | node_topology
    ;

reserve_begin
    : %empty                                            { gr_reserve_default = $<e>0; }
    ;

reserve_declaration
    : "reserve" optional_paren_expression reserve_begin reserved_word_list ';'
    ;

reserved_word_list
    : IDENTIFIER optional_paren_expression              { gr_reserve($1, $2); }
    | reserved_word_list ',' IDENTIFIER optional_paren_expression
                                                        { gr_reserve($3, $4); }
    ;

block_begin
    : %empty                                            { $$ = st_dcl_begin($<f>-1, '{', nullptr); }
    ;

declaration_block
    : storage_class '{' block_begin member_declarations '}'
                                                        { st_dcl_end($3); }
    | storage_class "node" any_identifier '{' node_block_begin member_declarations '}'
                                                        { st_dcl_end($5); }
    ;

node_block_begin
    : %empty                                            { $$ = st_dcl_begin($<f>-3, K_NODE, $<i>-1); }
    ;

topology_begin
    : %empty                                            { $$ = gr_topology_store(); }
    ;

node_topology
    : "node" any_identifier '=' topology_begin conditional_expression ';'
                                                        { tp_node($2, $5); p_ss_curr = $4; }
    ;

init_declarator_list
    : init_declarator
    | init_declarator_list ',' init_declarator
    ;

init_declarator
    : bit_declarator optional_description               { gr_declare($1, $2); }
    | bit_declarator optional_description '=' initializer_begin initializer
                                                        { gr_initialize($5); }
    ;

initializer_begin
    : %empty                                            { gr_initializer_begin($<i>-2, $<str>-1); }
    ;

bit_declarator
    : declarator
    | ':' conditional_expression                        { $$ = gr_bit_field(nullptr, $2); }
    | declarator ':' conditional_expression             { $$ = gr_bit_field($1, $3); }
    ;

declarator
    : direct_declarator
    | pointer declarator                                { $$ = gr_apply($2, $1); }
    ;

direct_declarator
    : '(' declarator ')'                                { $$ = $2; }
    | any_identifier scope_qualifier                    { $$ = gr_declarator_name($1, $2); }
    | direct_declarator array_suffix                    { $$ = gr_apply($1, $2); }
    | direct_declarator function_suffix                 { $$ = gr_apply($1, $2); }
    ;

notype_init_declarator_list
    : notype_init_declarator
    | notype_init_declarator_list ',' init_declarator
    ;

notype_init_declarator
    : notype_bit_declarator optional_description        { gr_declare($1, $2); }
    | notype_bit_declarator optional_description '=' notype_initializer_begin initializer
                                                        { gr_initialize($5); }
    ;

notype_initializer_begin
    : %empty                                            { gr_initializer_begin($<i>-2, $<str>-1); }
    ;

notype_bit_declarator
    : notype_declarator
    | ':' conditional_expression                        { $$ = gr_bit_field(nullptr, $2); }
    | notype_declarator ':' conditional_expression      { $$ = gr_bit_field($1, $3); }
    ;

notype_declarator
    : direct_notype_declarator
    | pointer notype_declarator                         { $$ = gr_apply($2, $1); }
    ;

direct_notype_declarator
    : '(' notype_declarator ')'                         { $$ = $2; }
    | IDENTIFIER scope_qualifier                        { $$ = gr_declarator_name($1, $2); }
    | direct_notype_declarator array_suffix             { $$ = gr_apply($1, $2); }
    | direct_notype_declarator function_suffix          { $$ = gr_apply($1, $2); }
    ;

parameter_declarator
    : notype_declarator
    | notype_declarator ':' conditional_expression      { $$ = gr_bit_field($1, $3); }
    ;

pointer
    : '*'                                               { $$ = ty_create(K_POINTER, nullptr); }
    | '&'                                               { $$ = ty_create(K_REFERENCE, nullptr); }
    | pointer "const"                                   { $$ = $1; $$->flags |= TY_CONST; }
    | pointer "volatile"                                { $$ = $1; $$->flags |= TY_VOLATILE; }
    ;

array_suffix
    : '[' ']'                                           { $$ = ty_create(K_ARRAY, nullptr); }
    | '[' dimension_begin conditional_expression ']'    { $$ = gr_array_suffix($3); }
    ;

dimension_begin
    : %empty                                            { ex_fold_ci_fields = 1; }
    ;

parameters_begin
    : %empty                                            { $$ = gr_parameters_begin(); }
    ;

function_suffix
    : '(' parameters_begin parameter_list_opt ')' function_qualifiers scope_qualifier
                                                        { $$ = gr_function_suffix($2, $5, $6); }
    ;

function_qualifiers
    : %empty                                            { $$ = 0; }
    | function_qualifiers "const"                       { $$ = $1 | TY_CONST; }
    | function_qualifiers "nocharacter"                 { $$ = $1 | TY_NOCHARACTER; }
    | function_qualifiers "static"                      { $$ = $1 | TY_STATIC; }
    ;

parameter_list_opt
    : parameter_list                                    { $<t>0->flags |= TY_PROTOTYPE; }
    | parameter_list ',' "..."                          { gr_ellipsis($<t>0); }
    | "..."                                             { $<t>0->flags |= TY_ELLIPSIS; }
    | %empty
    ;

parameter_list
    : parameter_declaration
    | parameter_list ',' parameter_declaration
    ;

parameter_declaration
    : parameter_specification                           { fn_initializer(fn_declare($1), nullptr); }
    | parameter_specification '=' default_argument_begin conditional_expression
                                                        { gr_parameter_default($4); p_ss_curr = $3; }
    | "with" assignment_expression                      { fn_declare_with_ty($2 ? $2->type : nullptr); }
    | "with" '(' type_name ')'                          { fn_declare_with_ty($3); }
    | error                                             { gr_syntax_error("invalid parameter declaration"); }
    ;

default_argument_begin
    : %empty                                            { $$ = gr_default_begin($<i>-1); }
    ;

parameter_specification
    : storage_specifiers parameter_declarator           { $$ = gr_parameter($2, nullptr); }
    | declaration_specifiers parameter_declarator       { $$ = gr_parameter($2, nullptr); }
    | declaration_specifiers                            { $$ = gr_parameter(nullptr, nullptr); }
    | storage_specifiers                                { $$ = gr_parameter(nullptr, nullptr); }
    | storage_specifiers abstract_declarator            { $$ = gr_parameter(nullptr, $2); }
    | declaration_specifiers abstract_declarator        { $$ = gr_parameter(nullptr, $2); }
    ;

braced_initializer_begin
    : %empty                                            { ex_fold_ci_fields = 1; }
    ;

initializer
    : braced_initializer_begin braced_initializer       { $$ = $2; ex_fold_ci_fields = 0; }
    | expression_initializer_begin conditional_expression
                                                        { $$ = $2; ex_fold_ci_fields = 0; }
    | error                                             { gr_syntax_error("invalid initializer"); $$ = gr_error_node(); ex_fold_ci_fields = 0; }
    ;

expression_initializer_begin
    : %empty                                            { ex_fold_ci_fields = 1; }
    ;

braced_initializer
    : '{' initializer_list '}'                          { $$ = gr_braced($2); }
    ;

initializer_list
    : initializer_item                                  { $$ = ex_expr(nullptr, $1); }
    | initializer_list ',' initializer_item             { $$ = ex_expr($1, $3); }
    | any_identifier '=' braced_initializer             { $$ = gr_named_item(nullptr, $1, $3); }
    | any_identifier ":=" initializer_item              { $$ = gr_named_item(nullptr, $1, $3); }
    | initializer_list ',' any_identifier '=' braced_initializer
                                                        { $$ = gr_named_item($1, $3, $5); }
    | initializer_list ',' any_identifier ":=" initializer_item
                                                        { $$ = gr_named_item($1, $3, $5); }
    | multiplicative_expression '*' braced_initializer  { $$ = gr_repeat(nullptr, $1, $3); }
    | initializer_list ',' multiplicative_expression '*' braced_initializer
                                                        { $$ = gr_repeat($1, $3, $5); }
    ;

initializer_item
    : braced_initializer
    | conditional_expression
    | %empty                                            { $$ = p_ex_special; }
    ;

declaration_specifiers
    : type_specifiers                                   { $$ = gr_specifiers($1); }
    ;

storage_specifiers
    : storage_qualifiers                                { $$ = gr_specifiers($1); }
    ;

type_specifiers
    : basic_type                                        { $$ = ty_incr($1, ty_create(0, nullptr), nullptr); }
    | enum_specifier                                    { $$ = gr_incr_type(nullptr, $1); }
    | record_specifier                                  { $$ = gr_incr_type(nullptr, $1); }
    | TYPE_IDENTIFIER                                   { $$ = gr_incr_type(nullptr, gr_typedef_type($1)); }
    | "typeof" primary_expression                       { $$ = gr_incr_type(nullptr, $2 ? $2->type : nullptr); }
    | storage_qualifiers basic_type                     { $$ = ty_incr($2, $1, nullptr); }
    | storage_qualifiers enum_specifier                 { $$ = gr_incr_type($1, $2); }
    | storage_qualifiers record_specifier               { $$ = gr_incr_type($1, $2); }
    | storage_qualifiers TYPE_IDENTIFIER                { $$ = gr_incr_type($1, gr_typedef_type($2)); }
    | storage_qualifiers "typeof" primary_expression    { $$ = gr_incr_type($1, $3 ? $3->type : nullptr); }
    | type_specifiers "const"                           { $$ = ty_incr(K_CONST, $1, nullptr); }
    | type_specifiers "volatile"                        { $$ = ty_incr(K_VOLATILE, $1, nullptr); }
    | type_specifiers basic_type                        { $$ = ty_incr($2, $1, nullptr); }
    | type_specifiers storage_class                     { $$ = gr_incr_storage($2, $1); }
    ;

storage_qualifiers
    : "const"                                           { $$ = ty_incr(K_CONST, ty_create(0, nullptr), nullptr); }
    | storage_qualifiers "const"                        { $$ = ty_incr(K_CONST, $1, nullptr); }
    | "volatile"                                        { $$ = ty_incr(K_VOLATILE, ty_create(0, nullptr), nullptr); }
    | storage_qualifiers "volatile"                     { $$ = ty_incr(K_VOLATILE, $1, nullptr); }
    | storage_class                                     { $$ = gr_incr_storage($1, nullptr); }
    | storage_qualifiers storage_class                  { $$ = gr_incr_storage($2, $1); }
    ;

basic_type
    : "category"                                        { $$ = K_CATEGORY; }
    | "char"                                            { $$ = K_CHAR; }
    | "double"                                          { $$ = K_DOUBLE; }
    | "float"                                           { $$ = K_FLOAT; }
    | "int"                                             { $$ = K_INT; }
    | "long"                                            { $$ = K_LONG; }
    | "phase"                                           { $$ = K_PHASE; }
    | "port"                                            { $$ = K_PORT; }
    | "module"                                          { $$ = K_MODULE; }
    | "short"                                           { $$ = K_SHORT; }
    | "signed"                                          { $$ = K_SIGNED; }
    | "string"                                          { $$ = K_STRING; }
    | "unsigned"                                        { $$ = K_UNSIGNED; }
    | "void"                                            { $$ = K_VOID; }
    ;

storage_class
    : "auto"                                            { $$ = K_AUTO; }
    | "extern"                                          { $$ = K_EXTERN; }
    | "extern" STRING_CONSTANT                          { $$ = gr_linkage(K_EXTERN, $2); }
    | "parameter"                                       { $$ = K_PARAMETER; }
    | "register"                                        { $$ = K_REGISTER; }
    | "static"                                          { $$ = K_STATIC; }
    | "static" STRING_CONSTANT                          { $$ = gr_linkage(K_STATIC, $2); }
    | "typedef"                                         { $$ = K_TYPEDEF; }
    | "reeval"                                          { $$ = K_REEVAL; }
    | "unshared"                                        { $$ = K_UNSHARED; }
    | "public"                                          { $$ = K_PUBLIC; }
    | "protected"                                       { $$ = K_PROTECTED; }
    | "private"                                         { $$ = K_PRIVATE; }
    ;

type_name
    : type_specifiers                                   { $$ = ty_hash($1); }
    | storage_qualifiers                                { $$ = ty_hash($1); }
    | type_specifiers type_name_declarator_begin abstract_declarator
                                                        { $$ = ty_build($3, $2); }
    | storage_qualifiers qualified_type_name_declarator_begin abstract_declarator
                                                        { $$ = ty_build($3, $2); }
    ;

type_name_declarator_begin
    : %empty                                            { $$ = ty_hash($<t>0); }
    ;

qualified_type_name_declarator_begin
    : %empty                                            { $$ = ty_hash($<t>0); }
    ;

abstract_declarator
    : abstract_pointer_declarator
    | ':' conditional_expression                        { $$ = gr_bit_field_type(nullptr, $2); }
    | abstract_pointer_declarator ':' conditional_expression
                                                        { $$ = gr_bit_field_type($1, $3); }
    ;

abstract_pointer_declarator
    : direct_abstract_declarator
    | pointer abstract_pointer_declarator               { $$ = $1; $$->base = $2; }
    | pointer
    ;

direct_abstract_declarator
    : '(' abstract_pointer_declarator ')'               { $$ = $2; }
    | array_suffix
    | function_suffix
    | direct_abstract_declarator array_suffix           { $$ = $2; $$->base = $1; }
    | direct_abstract_declarator function_suffix        { $$ = $2; $$->base = $1; }
    ;

any_identifier
    : IDENTIFIER
    | TYPE_IDENTIFIER
    ;

optional_tag
    : any_identifier
    | %empty                                            { $$ = nullptr; }
    ;

optional_description
    : %empty                                            { $$ = nullptr; }
    | string_constants                                  { $$ = gr_description($1); }
    ;

scope_qualifier
    : %empty                                            { $$ = nullptr; }
    | "::" "module"                                     { $$ = gr_module_scope(); }
    | "::" "typeof" primary_expression                  { $$ = gr_typeof_scope($3); }
    | "::" any_identifier scope_qualifier               { $$ = gr_named_scope($2, $3); }
    ;

enum_begin
    : %empty                                            { $$ = tg_create(K_ENUM, $<i>0); }
    ;

enum_specifier
    : "enum" optional_tag enum_begin '{' enumerator_list '}'
                                                        { $$ = tg_enm_finish($3, $5); }
    | "enum" any_identifier scope_qualifier             { $$ = tg_id(K_ENUM, $2, $3); }
    | "enum" "typeof" primary_expression                { $$ = tg_check(K_ENUM, $3 ? $3->type : nullptr); }
    ;

enumerator_list
    : enumerator                                        { $$ = gr_enumerator(nullptr, $1); }
    | enumerator_list ',' enumerator                    { $$ = gr_enumerator($1, $3); }
    ;

enumerator
    : IDENTIFIER                                        { $$ = gr_enumerator_declare($1); }
    | IDENTIFIER '=' enumerator_value_begin conditional_expression
                                                        { $$ = gr_enumerator_value($1, $4); }
    | error                                             { gr_syntax_error("invalid enumerator declaration"); $$ = nullptr; }
    ;

enumerator_value_begin
    : %empty                                            { gr_enumerator_declare($<i>-1); }
    ;

record_body_begin
    : %empty                                            { $$ = tg_begin($<k>-2, $<i>-1, nullptr); }
    ;

record_specifier
    : record_kind optional_tag '{' record_body_begin member_list '}'
                                                        { $$ = tg_finish($4); }
    | record_kind any_identifier ':' any_identifier scope_qualifier '{' derived_record_body_begin member_list '}'
                                                        { $$ = tg_finish($7); }
    | record_kind any_identifier ':' "typeof" primary_expression '{' typeof_record_body_begin member_list '}'
                                                        { $$ = tg_finish($7); }
    | record_kind any_identifier scope_qualifier        { $$ = tg_id($1, $2, $3); }
    | record_kind "typeof" primary_expression           { $$ = tg_check($1, $3 ? $3->type : nullptr); }
    ;

derived_record_body_begin
    : %empty                                            { $$ = tg_begin($<k>-5, $<i>-4, tg_id($<k>-5, $<i>-2, $<c>-1)); }
    ;

typeof_record_body_begin
    : %empty                                            { $$ = tg_begin($<k>-5, $<i>-4, tg_check($<k>-5, $<e>-1 ? $<e>-1->type : nullptr)); }
    ;

record_kind
    : "struct"                                          { $$ = K_STRUCT; }
    | "union"                                           { $$ = K_UNION; }
    | "trans"                                           { $$ = K_TRANS; }
    | "statistic"                                       { $$ = K_STATISTIC; }
    | "submodel"                                        { $$ = K_SUBMODEL; }
    | "random_stream"                                   { $$ = K_RANDOM_STREAM; }
    | "allocate_node"                                   { $$ = K_ALLOCATE_NODE; }
    | "block_node"                                      { $$ = K_BLOCK_NODE; }
    | "branch_node"                                     { $$ = K_BRANCH_NODE; }
    | "call_node"                                       { $$ = K_CALL_NODE; }
    | "create_node"                                     { $$ = K_CREATE_NODE; }
    | "delay_node"                                      { $$ = K_DELAY_NODE; }
    | "destroy_node"                                    { $$ = K_DESTROY_NODE; }
    | "enter_node"                                      { $$ = K_ENTER_NODE; }
    | "fork_node"                                       { $$ = K_FORK_NODE; }
    | "interrupt_node"                                  { $$ = K_INTERRUPT_NODE; }
    | "join_node"                                       { $$ = K_JOIN_NODE; }
    | "release_node"                                    { $$ = K_RELEASE_NODE; }
    | "resume_node"                                     { $$ = K_RESUME_NODE; }
    | "return_node"                                     { $$ = K_RETURN_NODE; }
    | "service_node"                                    { $$ = K_SERVICE_NODE; }
    | "set_node"                                        { $$ = K_SET_NODE; }
    | "sink_node"                                       { $$ = K_SINK_NODE; }
    | "source_node"                                     { $$ = K_SOURCE_NODE; }
    | "split_node"                                      { $$ = K_SPLIT_NODE; }
    | "super_node"                                      { $$ = K_SUPER_NODE; }
    | "user_node"                                       { $$ = K_USER_NODE; }
    | "resource"                                        { $$ = K_RESOURCE; }
    ;

member_list
    : %empty
    | member_list member
    ;

member
    : declaration
    | error                                             { gr_syntax_error("invalid field declaration"); }
    | ';'
    ;

statistic_kind
    : "discrete"                                        { $$ = K_DISCRETE; }
    | "continuous"                                      { $$ = K_CONTINUOUS; }
    | "interarrival"                                    { $$ = K_INTERARRIVAL; }
    | "lifetime"                                        { $$ = K_LIFETIME; }
    | "population"                                      { $$ = K_POPULATION; }
    | "qpopulation"                                     { $$ = K_QPOPULATION; }
    | "qresponse"                                       { $$ = K_QRESPONSE; }
    | "quantity"                                        { $$ = K_QUANTITY; }
    | "response"                                        { $$ = K_RESPONSE; }
    | "utilization"                                     { $$ = K_UTILIZATION; }
    ;

/* ---- expressions --------------------------------------------------------- */

string_constants
    : STRING_CONSTANT
    | STRING_CONSTANT string_constants                  { $$ = gr_string_chain($1, $2); }
    ;

qualified_identifier
    : IDENTIFIER scope_qualifier                        { $$ = ex_id_context($1, $2, K_INT); }
    ;

primary_expression
    : qualified_identifier
    | '(' expression ')'                                { $$ = ex_paren($2); }
    | CONSTANT
    | string_constants
    ;

optional_paren_expression
    : %empty                                            { $$ = nullptr; }
    | '(' expression ')'                                { $$ = ex_paren($2); }
    ;

postfix_expression
    : primary_expression
    | postfix_expression '[' expression ']'             { $$ = ex_index($1, $3); }
    | IDENTIFIER scope_qualifier '(' argument_list ')'  { $$ = ex_call(ex_id_context($1, $2, K_FUNCTION), gr_arguments($4), 0); }
    | postfix_expression '(' argument_list ')'          { $$ = ex_call($1, gr_arguments($3), 0); }
    | postfix_expression '.' IDENTIFIER scope_qualifier { $$ = gr_member('.', $1, $3, $4); }
    | postfix_expression "->" IDENTIFIER scope_qualifier
                                                        { $$ = gr_member(K_ARROW, $1, $3, $4); }
    | postfix_expression '.' TYPE_IDENTIFIER scope_qualifier
                                                        { $$ = gr_member('.', $1, $3, $4); }
    | postfix_expression "->" TYPE_IDENTIFIER scope_qualifier
                                                        { $$ = gr_member(K_ARROW, $1, $3, $4); }
    | postfix_expression '.' statistic_kind             { $$ = ex_spc_field('.', $1, $3); }
    | postfix_expression "->" statistic_kind            { $$ = ex_spc_field(K_ARROW, $1, $3); }
    | postfix_expression "++"                           { $$ = ex_unary(K_INCR, $1); }
    | postfix_expression "--"                           { $$ = ex_unary(K_DECR, $1); }
    ;

unary_expression
    : postfix_expression
    | unary_operator cast_expression                    { $$ = ex_unary($1, $2); }
    | "sizeof" unary_expression                         { $$ = ex_sizeof($2 ? $2->type : nullptr, $2); }
    | "sizeof" '(' type_name ')'                        { $$ = ex_sizeof($3, nullptr); }
    ;

unary_operator
    : '~'                                               { $$ = '~'; }
    | '!'                                               { $$ = '!'; }
    | '*'                                               { $$ = K_INDIRECT; }
    | '+'                                               { $$ = K_UPLUS; }
    | '&'                                               { $$ = K_ADDRESS; }
    | '-'                                               { $$ = K_NEGATE; }
    | "++"                                              { $$ = K_PREINC; }
    | "--"                                              { $$ = K_PREDEC; }
    ;

cast_expression
    : unary_expression
    | '(' type_name ')' cast_expression                 { $$ = ex_cast($2, $4); }
    ;

multiplicative_expression
    : cast_expression
    | multiplicative_expression multiplicative_operator cast_expression
                                                        { $$ = ex_binary($2, $1, $3); }
    ;

multiplicative_operator
    : '*'                                               { $$ = '*'; }
    | '/'                                               { $$ = '/'; }
    | '%'                                               { $$ = '%'; }
    ;

additive_expression
    : multiplicative_expression
    | additive_expression additive_operator multiplicative_expression
                                                        { $$ = ex_binary($2, $1, $3); }
    ;

additive_operator
    : '+'                                               { $$ = '+'; }
    | '-'                                               { $$ = '-'; }
    ;

shift_expression
    : additive_expression
    | shift_expression shift_operator additive_expression
                                                        { $$ = ex_binary($2, $1, $3); }
    ;

shift_operator
    : "<<"                                              { $$ = K_LSHIFT; }
    | ">>"                                              { $$ = K_RSHIFT; }
    ;

relational_expression
    : shift_expression
    | relational_expression relational_operator shift_expression
                                                        { $$ = ex_relational($2, $1, $3); }
    ;

relational_operator
    : '<'                                               { $$ = '<'; }
    | '>'                                               { $$ = '>'; }
    | "<="                                              { $$ = K_LE; }
    | ">="                                              { $$ = K_GE; }
    ;

equality_expression
    : relational_expression
    | equality_expression equality_operator relational_expression
                                                        { $$ = ex_relational($2, $1, $3); }
    ;

equality_operator
    : "=="                                              { $$ = K_EQ; }
    | "!="                                              { $$ = K_NE; }
    ;

and_expression
    : equality_expression
    | and_expression '&' equality_expression            { $$ = ex_binary('&', $1, $3); }
    ;

xor_expression
    : and_expression
    | xor_expression '^' and_expression                 { $$ = ex_binary('^', $1, $3); }
    ;

or_expression
    : xor_expression
    | or_expression '|' xor_expression                  { $$ = ex_binary('|', $1, $3); }
    ;

logical_and_expression
    : or_expression
    | logical_and_expression "&&" or_expression         { $$ = ex_relational(K_ANDAND, $1, $3); }
    ;

logical_or_expression
    : logical_and_expression
    | logical_or_expression "||" logical_and_expression { $$ = ex_relational(K_OROR, $1, $3); }
    ;

conditional_expression
    : logical_or_expression
    | logical_or_expression '?' logical_or_expression ':' conditional_expression
                                                        { $$ = ex_conditional($1, $3, $5); }
    ;

optional_conditional_expression
    : conditional_expression
    | %empty                                            { $$ = nullptr; }
    ;

assignment_expression
    : conditional_expression
    | unary_expression assignment_operator assignment_expression
                                                        { $$ = ex_assign($2, $1, $3); }
    ;

assignment_operator
    : '='                                               { $$ = '='; }
    | "*="                                              { $$ = K_MUL_ASSIGN; }
    | "/="                                              { $$ = K_DIV_ASSIGN; }
    | "%="                                              { $$ = K_MOD_ASSIGN; }
    | "+="                                              { $$ = K_ADD_ASSIGN; }
    | "-="                                              { $$ = K_SUB_ASSIGN; }
    | "<<="                                             { $$ = K_LSHIFT_ASSIGN; }
    | ">>="                                             { $$ = K_RSHIFT_ASSIGN; }
    | "&="                                              { $$ = K_AND_ASSIGN; }
    | "^="                                              { $$ = K_XOR_ASSIGN; }
    | "|="                                              { $$ = K_OR_ASSIGN; }
    ;

binding_expression
    : assignment_expression
    | IDENTIFIER ":=" binding_begin assignment_expression
                                                        { $$ = ex_name(K_ALIAS, $1, $4); p_ss_curr = $3; }
    | TYPE_IDENTIFIER ":=" type_binding_begin assignment_expression
                                                        { $$ = ex_name(K_ALIAS, $1, $4); p_ss_curr = $3; }
    | IDENTIFIER "&:=" reference_binding_begin assignment_expression
                                                        { $$ = ex_name(K_REF_ALIAS, $1, $4); p_ss_curr = $3; }
    | TYPE_IDENTIFIER "&:=" type_reference_binding_begin assignment_expression
                                                        { $$ = ex_name(K_REF_ALIAS, $1, $4); p_ss_curr = $3; }
    ;

binding_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

type_binding_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

reference_binding_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

type_reference_binding_begin
    : %empty                                            { $$ = gr_store(p_ss_perm); }
    ;

expression
    : binding_expression
    | expression ',' binding_expression                 { $$ = ex_expr($1, $3); }
    ;

optional_expression
    : expression
    | %empty                                            { $$ = nullptr; }
    ;

argument_list
    : argument
    | argument_list ',' argument                        { $$ = ex_expr($1, $3); }
    ;

argument
    : assignment_expression
    | "with" binding_expression                         { $$ = gr_node(K_WITH, st_with_expr($2)); }
    | IDENTIFIER named_argument_begin ":=" assignment_expression
                                                        { $$ = gr_named_argument($2, $4); }
    | "..."                                             { $$ = gr_node(K_ELLIPSIS, nullptr); }
    | %empty                                            { $$ = p_ex_special; }
    ;

named_argument_begin
    : %empty                                            { $$ = gr_argument_name($<i>0); }
    ;

%%

void yyerror(const char *) {}  // every message comes from an error rule's action
