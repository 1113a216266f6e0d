// The statement reader and the operator-precedence contexts.
#include "formula/parser.h"

#include "formula/lexer.h"
#include "formula/limits.h"

namespace olm::formula {

namespace {

constexpr double kPi = 3.141592653589793;

struct builtin {
  const char* name;
  node_kind kind;
};
constexpr builtin kBuiltins[] = {
    {"exp", node_kind::exp},   {"ln", node_kind::ln},     {"rnd", node_kind::random},
    {"sin", node_kind::sin},   {"cos", node_kind::cos},   {"tan", node_kind::tan},
    {"asin", node_kind::asin}, {"acos", node_kind::acos}, {"atan", node_kind::atan},
    {"arg", node_kind::arg},
};

// The list's one element, or a node of the kind over all of them.
expr_link take(link_list& list, node_kind kind) {
  // The list must not be empty, since a short list is read at [0]; callers test for that first.
  // With one element the kind is ignored, so a level that saw no operator adds no node.
  expr_link r = list.size() >= 2 ? make_node(kind, std::move(list)) : std::move(list[0]);
  list.clear();
  return r;
}

// Pushes x on a level; when the operator kind changes, what the level holds
// so far becomes one node of the previous kind first (left to right).
void push_level(link_list& list, node_kind& level_kind, node_kind kind, expr_link x) {
  // For a * b % c the list is [a] with kind product when b arrives with modulo; b joins it,
  // product(a, b) becomes the sole element, and c later makes modulo(product(a, b), c). Operands
  // under one unchanged kind stay in a single flat node.
  if (level_kind != kind && !list.empty()) {
    list.push_back(std::move(x));
    expr_link node = make_node(level_kind, std::move(list));
    list.clear();
    list.push_back(std::move(node));
  } else {
    list.push_back(std::move(x));
  }
  level_kind = kind;
}

}  // namespace

node_kind builtin_kind(std::string_view name) {
  for (const builtin& b : kBuiltins)
    if (name == b.name) return b.kind;
  return node_kind::fresh;
}

size_t builtin_arity(node_kind kind) {
  switch (kind) {
    case node_kind::random: return 0;
    case node_kind::arg: return 2;
    // Kinds that are not built-ins get 1 as well, so a caller has to rule out fresh before relying
    // on the count.
    default: return 1;
  }
}

op_context* op_context::open() {
  if (!inner) {
    inner = std::make_unique<op_context>();
    inner->outer = this;
  }
  // finish() leaves call_name set, so without this reset the second bracket in f(x) * (y) would be
  // taken for another call of f.
  inner->reset();
  return inner.get();
}

void op_context::reset() {
  for (link_list* l : {&power_chain, &product_list, &sum_list, &comparison_list, &equality_list,
                       &and_list, &or_list, &conditional_list, &component_list})
    l->clear();
  product_kind = comparison_kind = equality_kind = node_kind::fresh;
  term_negation = pending_division = operand_negation = false;
  call_name.clear();
}

bool op_context::empty() const {
  for (const link_list* l : {&power_chain, &product_list, &sum_list, &comparison_list,
                             &equality_list, &and_list, &or_list, &conditional_list,
                             &component_list})
    if (!l->empty()) return false;
  // call_name is left out of the test: the reader sets it as the call opens, before anything
  // inside the bracket is read.
  return !term_negation && !pending_division && !operand_negation;
}

void op_context::push_mul(node_kind kind, bool divisor) {
  if (power_chain.empty()) return;
  expr_link operand;
  if (power_chain.size() >= 2) {
    // a ^ b ^ c is a ^ (b * c).
    link_list rest(power_chain.begin() + 1, power_chain.end());
    expr_link exponent = take(rest, node_kind::product);
    // With numbers, 2 ^ 3 ^ 2 becomes 2 ^ (3 * 2) = 64, not 2 ^ 9.
    operand = make_node(node_kind::power, {power_chain[0], exponent});
  } else {
    operand = std::move(power_chain[0]);
  }
  power_chain.clear();
  // pending_division describes the operand just completed and divisor the one still to come, so
  // the old flag must be used before it is overwritten. 6 / 3 * 2 becomes the product of 6, 3 ^ -1
  // and 2, which is 4.
  if (pending_division) operand = make_node(node_kind::power, {operand, make_constant(-1)});
  pending_division = divisor;
  push_level(product_list, product_kind, kind, std::move(operand));
}

void op_context::push_add(bool negate) {
  // Passing the current kind adds the last operand without starting a new group. The looser push
  // functions close the level below them in the same way.
  push_mul(product_kind, false);
  if (!product_list.empty()) {
    expr_link term;
    if (product_kind == node_kind::modulo) {
      // The sign belongs to the whole remainder, not to its operands.
      term = take(product_list, node_kind::modulo);
      if (term_negation) term = make_node(node_kind::product, {term, make_constant(-1)});
    } else {
      // A subtraction is stored as a sum whose term carries a factor of -1: a - b * c becomes a
      // plus the product of b, c and -1. term_negation belongs to the term ending here; negate is
      // kept for the next one.
      if (term_negation) product_list.push_back(make_constant(-1));
      term = take(product_list, node_kind::product);
    }
    sum_list.push_back(std::move(term));
  }
  // Each term starts without a kind, so a modulo in one term cannot affect how the next is
  // grouped.
  product_kind = node_kind::fresh;
  term_negation = negate;
}

void op_context::push_compare(node_kind kind) {
  push_add(false);
  if (sum_list.empty()) return;
  // a < b < c gives one less node over three operands, while a < b <= c gives less_equal(less(a,
  // b), c).
  push_level(comparison_list, comparison_kind, kind, take(sum_list, node_kind::sum));
}

void op_context::push_equal(node_kind kind) {
  // The kind may be left over from an earlier comparison. That has no effect, since push_level
  // groups only a non-empty list and take() uses the kind only for two or more elements.
  push_compare(comparison_kind);
  if (comparison_list.empty()) return;
  push_level(equality_list, equality_kind, kind, take(comparison_list, comparison_kind));
}

void op_context::push_and() {
  push_equal(equality_kind);
  if (!equality_list.empty()) and_list.push_back(take(equality_list, equality_kind));
}

void op_context::push_or() {
  push_and();
  if (!and_list.empty()) or_list.push_back(take(and_list, node_kind::logical_and));
}

bool op_context::push_select(int part) {
  // The count is taken before this part is added: 0 is required at '?' and 1 at ':'. So a ? b ? c
  // fails at the second '?', and a conditional inside another needs its own brackets.
  const size_t held = conditional_list.size();
  push_or();
  if (!or_list.empty()) conditional_list.push_back(take(or_list, node_kind::logical_or));
  // '?' opens a conditional; ':' must follow exactly one '?' part.
  return part == 0 ? held == 0 : held == 1;
}

bool op_context::push_component() {
  push_or();
  if (!or_list.empty()) conditional_list.push_back(take(or_list, node_kind::logical_or));
  expr_link component;
  // One entry is a plain expression and three are condition, first and second value. Two mean that
  // '?' was read without ':'.
  switch (conditional_list.size()) {
    case 0: return true;
    case 1: component = std::move(conditional_list[0]); break;
    case 3: component = make_node(node_kind::select, std::move(conditional_list)); break;
    default: return false;  // a '?' without its ':' part
  }
  conditional_list.clear();
  component_list.push_back(std::move(component));
  return true;
}

bool op_context::finish(bool empty_bracket, link_list& result) {
  // A call without arguments skips push_component, so f() ends with an empty argument list.
  if (!empty_bracket && !push_component()) return false;
  result = std::move(component_list);
  component_list.clear();
  // For f(a, b) the two components become the arguments of one call_name node, and result then
  // holds just that node. Whether the name is a definition or a built-in is settled later by the
  // resolver.
  if (!call_name.empty()) {
    expr_link call = make_named(node_kind::call_name, call_name, std::move(result));
    result.clear();
    result.push_back(std::move(call));
  }
  return true;
}

// Reads the statements of a text line by line into the parser's definitions.
class statement_reader {
 public:
  statement_reader(parser& p, std::u32string_view text) : p_(p), text_(text) {}
  bool run();

 private:
  // run() calls skip() before every step, so blanks, line ends and block comments may stand
  // between the tokens that two states read.
  enum class state {
    statement_start,
    after_name,
    argument_list_open,
    argument_name,
    after_argument,
    after_variable_name,
    next_variable_name,
    expect_equals,
    operand_or_prefix,
    operand,
    after_operand_name,
    operand_done,
    after_operand,
  };

  bool next_line();
  bool skip();
  bool begin_definition();
  bool begin_variable();
  bool enter_bracket();
  bool after_operand(char32_t c, state& s);
  // Looks no further than the current line and gives 0 beyond it, so a two-character operator has
  // to stand on one line.
  char32_t peek(size_t ahead) const {
    return pos_ + ahead < line_.size() ? line_[pos_ + ahead] : 0;
  }
  // Steps over the next character when it is want.
  bool take(char32_t want) {
    if (peek(0) != want) return false;
    ++pos_;
    return true;
  }

  parser& p_;
  std::u32string_view text_;
  size_t text_pos_ = 0;  // start of the next line in text_
  std::u32string line_;
  size_t pos_ = 0;
  bool fed_end_ = false;
  bool in_comment_ = false;

  formula_def* def_ = nullptr;     // the latest definition
  // Its argument nodes by name (the first of a repeated name).
  std::unordered_map<std::string, expr_node*> arguments_;
  formula_def* record_ = nullptr;  // the variable record of an assignment
  bool assignment_ = false;
  std::string name_;
  // The operand just read or closed; operand_done moves it onto the power chain of ctx_.
  expr_link operand_;
  std::unique_ptr<op_context> top_;
  // The innermost open bracket level, pointing into the chain of contexts that top_ owns. depth_
  // must rise and fall together with it.
  op_context* ctx_ = nullptr;
  int depth_ = 0;
};

// The next line, cut at "//" and trimmed; after the text one ";" that ends a
// final statement. False when both are used up.
bool statement_reader::next_line() {
  if (text_pos_ < text_.size()) {
    size_t end = text_pos_;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
    std::u32string_view raw = text_.substr(text_pos_, end - text_pos_);
    if (end < text_.size())
      end += (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1;
    text_pos_ = end;
    // Only lines of the text are counted, so an error met at the added ";" names the last real
    // line.
    ++p_.line;
    if (size_t cut = raw.find(U"//"); cut != raw.npos) raw = raw.substr(0, cut);
    while (!raw.empty() && is_blank(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_blank(raw.back())) raw.remove_suffix(1);
    line_.assign(raw);
    pos_ = 0;
    return true;
  }
  if (fed_end_) return false;
  // The ";" is supplied once. In a text ending with f(x) = x it stops the expression in
  // after_operand, is consumed at statement_start, and the following skip() then reports the end.
  fed_end_ = true;
  line_ = U";";
  pos_ = 0;
  return true;
}

// Moves to the next token over blanks, line ends and block comments.
bool statement_reader::skip() {
  for (;;) {
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ >= line_.size()) {
      if (!next_line()) return false;
      continue;
    }
    if (!in_comment_ && line_[pos_] == '/' && peek(1) == '*') {
      in_comment_ = true;
      pos_ += 2;
    }
    if (!in_comment_) return true;
    const size_t end = line_.find(U"*/", pos_);
    if (end == line_.npos) {
      // The rest of the line is comment; in_comment_ stays set and carries the comment into the
      // next line.
      pos_ = line_.size();
    } else {
      pos_ = end + 2;
      in_comment_ = false;
    }
  }
}

bool statement_reader::begin_definition() {
  if (p_.by_name_.count(name_)) return p_.fail("'%1%' duplicate declaration", name_);
  // The resolver looks among the definitions before the built-ins, so a definition named sin would
  // hide the built-in.
  if (builtin_kind(name_) != node_kind::fresh) return p_.fail("'%1%' is reserved", name_);
  auto def = std::make_unique<formula_def>();
  def->name = name_;
  def->position = static_cast<uint32_t>(p_.defs_.size());
  // The raw pointer stays valid after the move into defs_, because only the unique_ptr moves and
  // not the object it owns.
  def_ = def.get();
  // Argument names are local to one definition; entries kept from the previous one would bind
  // names in this one.
  arguments_.clear();
  p_.defs_.push_back(std::move(def));
  p_.by_name_.emplace(name_, def_);
  assignment_ = false;
  return true;
}

bool statement_reader::begin_variable() {
  // An assignment belongs to the latest definition, so one must have been read before it.
  if (!def_) return p_.fail("outside variable");
  if (def_->find_variable(name_)) return p_.fail("'%1%' already defined", name_);
  if (arguments_.count(name_)) return p_.fail("'%1%' is argument", name_);
  auto record = std::make_unique<formula_def>();
  expr_link var = make_named(node_kind::variable, name_);
  // A record is itself a formula_def: its arguments are the variable nodes and its outputs their
  // values. The target link leads the resolver from any use of the variable to those values.
  var->target = record.get();
  def_->variable_names.emplace(name_, var.get());
  record->arguments.push_back(std::move(var));
  record_ = record.get();
  def_->variables.push_back(std::move(record));
  assignment_ = true;
  return true;
}

bool statement_reader::enter_bracket() {
  // Counted before the context is created, so the bracket that would be number 10001 fails without
  // using memory for a level.
  if (++depth_ > kMaxNesting) return p_.fail("brackets nested too deeply");
  ctx_ = ctx_->open();
  return true;
}

// A state machine with one step per loop. Brackets move ctx_ along the context chain instead of
// calling run() again, so nesting does not use the call stack.
bool statement_reader::run() {
  top_ = std::make_unique<op_context>();
  ctx_ = top_.get();
  state s = state::statement_start;
  for (;;) {
    const bool have = skip();
    // Without a token c is 0, which no take() or scanner accepts. States that need a token then
    // fail, and after_operand treats it as the end of the expression, so the loop still
    // terminates.
    const char32_t c = have ? line_[pos_] : 0;
    switch (s) {
      case state::statement_start:
        if (!have) return true;
        if (take(';')) break;
        if (!scan_identifier(line_, pos_, name_)) return p_.fail("identificator expected");
        s = state::after_name;
        break;

      case state::after_name:
        // The '(' alone tells a definition from an assignment. Either way name_ must be used now,
        // since reading the right-hand side overwrites it.
        if (take('(')) {
          if (!begin_definition()) return false;
          s = state::argument_list_open;
        } else {
          if (!begin_variable()) return false;
          s = state::after_variable_name;
        }
        break;

      case state::argument_list_open:
        // A state apart from argument_name, because ')' may follow '(' directly but not a ',': f()
        // is accepted and f(a,) is not.
        s = take(')') ? state::expect_equals : state::argument_name;
        break;

      case state::argument_name: {
        std::string arg;
        if (!scan_identifier(line_, pos_, arg)) return p_.fail("icorrect argument name");
        def_->arguments.push_back(make_named(node_kind::argument, arg));
        arguments_.emplace(std::move(arg), def_->arguments.back().get());
        s = state::after_argument;
        break;
      }

      case state::after_argument:
        if (take(')'))
          s = state::expect_equals;
        else if (take(','))
          s = state::argument_name;
        else
          return p_.fail("')' or ','  expected");
        break;

      case state::after_variable_name:
        s = take(',') ? state::next_variable_name : state::expect_equals;
        break;

      case state::next_variable_name: {
        std::string var;
        if (!scan_identifier(line_, pos_, var)) return p_.fail("'%1%' identificator expected", "");
        if (def_->find_variable(var)) return p_.fail("'%1%' variable already defined", var);
        expr_link node = make_named(node_kind::variable, std::move(var));
        node->target = record_;
        // var has been moved from, so the key is read back from the node.
        def_->variable_names.emplace(node->name, node.get());
        record_->arguments.push_back(std::move(node));
        s = state::after_variable_name;
        break;
      }

      case state::expect_equals: {
        if (!take('=')) return p_.fail("'=' expected");
        // Arguments of a definition, or variables of an assignment, are numbered by position: a, b
        // = 1, 2 gives a index 0 and b index 1, matching the order of the values.
        formula_def* owner = assignment_ ? record_ : def_;
        for (size_t i = 0; i < owner->arguments.size(); ++i)
          owner->arguments[i]->index = static_cast<uint32_t>(i);
        owner->argument_count = static_cast<uint32_t>(owner->arguments.size());
        top_->reset();
        s = state::operand_or_prefix;
        break;
      }

      case state::operand_or_prefix:
        if (take('+')) {
        } else if (take('-')) {
          // After '*', '/', '%' or '^' the sign binds to the operand alone.
          if (!ctx_->product_list.empty() || !ctx_->power_chain.empty())
            ctx_->operand_negation = !ctx_->operand_negation;
          else
            ctx_->term_negation = !ctx_->term_negation;
        } else if (c == ')') {
          if (ctx_->call_name.empty()) return p_.fail("empty brackets");
          // A call closed after an operator or ',' would lose what was read.
          if (!ctx_->empty()) return p_.fail("'%1%' unexpected symbol", "");
          ++pos_;
          link_list result;
          ctx_->finish(true, result);
          operand_ = std::move(result[0]);
          ctx_ = ctx_->outer;
          --depth_;
          s = state::operand_done;
        } else {
          s = state::operand;
        }
        break;

      case state::operand: {
        if (take('(')) {
          if (!enter_bracket()) return false;
          s = state::operand_or_prefix;
          break;
        }
        double v = 0;
        // Tried before scan_identifier, which would otherwise accept pi as an ordinary name. Signs
        // were consumed in the previous state, so scan_number starts at a digit or a point here.
        if (scan_pi(line_, pos_)) {
          v = kPi;
        } else if (!scan_number(line_, pos_, v)) {
          if (!scan_identifier(line_, pos_, name_)) return p_.fail("'%1%' unexpected symbol", "");
          s = state::after_operand_name;
          break;
        }
        if (ctx_->operand_negation) {
          v = -v;
          // Cleared once the sign is in the constant, or operand_done would negate it a second
          // time.
          ctx_->operand_negation = false;
        }
        operand_ = make_constant(v);
        s = state::operand_done;
        break;
      }

      case state::after_operand_name:
        if (take('(')) {
          if (!enter_bracket()) return false;
          // Must follow enter_bracket(), whose reset clears call_name. A sign before the call
          // stays in the outer context and is applied when the closed call reaches operand_done.
          ctx_->call_name = name_;
          s = state::operand_or_prefix;
          break;
        }
        // Arguments are known by now and bind to their shared node at once. Other names stay name
        // nodes for the resolver, since the variable may be assigned further down in the text.
        if (auto a = arguments_.find(name_); a != arguments_.end())
          operand_.reset(a->second);
        else
          operand_ = make_named(node_kind::name, name_);
        s = state::operand_done;
        break;

      case state::operand_done:
        // Reached with the sign still set for names, calls and brackets, which cannot absorb it as
        // a constant does.
        if (ctx_->operand_negation) {
          operand_ = make_node(node_kind::product, {operand_, make_constant(-1)});
          ctx_->operand_negation = false;
        }
        ctx_->power_chain.push_back(std::move(operand_));
        s = state::after_operand;
        break;

      case state::after_operand:
        if (!after_operand(c, s)) return false;
        break;
    }
  }
}

bool statement_reader::after_operand(char32_t c, state& s) {
  const char32_t d = peek(1);
  size_t len = 1;
  bool ok = true;
  const char* error = nullptr;
  op_context& x = *ctx_;
  // Nothing to reduce: the operand is already on power_chain, and the exponent will be added
  // behind it.
  if (c == '^') {
  } else if (c == '/') {
    x.push_mul(node_kind::product, true);
  } else if (c == '*') {
    x.push_mul(node_kind::product, false);
  } else if (c == '-') {
    x.push_add(true);
  } else if (c == '+') {
    x.push_add(false);
  } else if (c == ',') {
    ok = x.push_component();
    error = "error after '?'";
  } else if (c == '&' && d == '&') {
    x.push_and();
    len = 2;
  } else if (c == '|' && d == '|') {
    x.push_or();
    len = 2;
  } else if (c == '%') {
    x.push_mul(node_kind::modulo, false);
  } else if (c == '?') {
    ok = x.push_select(0);
    error = "error after '?'";
  } else if (c == ':') {
    ok = x.push_select(1);
    error = "error after ':'";
  } else if (c == '<' && d == '=') {
    // The two-character forms are tested before '<' and '>' alone, which would otherwise match
    // first and leave the '=' behind.
    x.push_compare(node_kind::less_equal);
    len = 2;
  } else if (c == '>' && d == '=') {
    x.push_compare(node_kind::greater_equal);
    len = 2;
  } else if (c == '<') {
    x.push_compare(node_kind::less);
  } else if (c == '>') {
    x.push_compare(node_kind::greater);
  } else if (c == '=' && d == '=') {
    x.push_equal(node_kind::equal);
    len = 2;
  } else if (c == '!' && d == '=') {
    x.push_equal(node_kind::not_equal);
    len = 2;
  } else {
    // The expression of this level ends.
    link_list result;
    if (!x.finish(false, result)) return p_.fail("error after '?'");
    // The character is not consumed. A ';' is left for statement_start, and a name there begins
    // the next statement, so the ';' between statements is optional.
    if (c != ')') {
      if (ctx_ != top_.get()) return p_.fail("bracket not closed");
      (assignment_ ? record_ : def_)->outputs = std::move(result);
      s = state::statement_start;
      return true;
    }
    ++pos_;
    if (!x.outer) return p_.fail("')' unexpected");
    const bool call = !x.call_name.empty();
    // x still refers to the level being closed, whose result now becomes an operand of the outer
    // one.
    ctx_ = x.outer;
    --depth_;
    // A list is allowed as call arguments but not in plain brackets: f(a, b) has already been
    // folded into one node, while (a, b) still holds two.
    if (!call && result.size() > 1) return p_.fail("incorrect operation on vector");
    if (result.empty()) return p_.fail("error");
    operand_ = std::move(result[0]);
    s = state::operand_done;
    return true;
  }
  if (!ok) return p_.fail(error);
  pos_ += len;
  s = state::operand_or_prefix;
  return true;
}

parser::parser() = default;
parser::~parser() = default;

bool parser::fail(const std::string& message) {
  // While reading, this is the line the reader has reached; for errors found by the resolver it is
  // the last line of the text.
  error_ = "[line " + std::to_string(line) + "] " + message;
  return false;
}

bool parser::fail(const char* format, const std::string& name) {
  std::string m = format;
  if (size_t at = m.find("%1%"); at != m.npos) m.replace(at, 3, name);
  return fail(m);
}

bool parser::read(std::u32string_view text) {
  statement_reader reader(*this, text);
  return reader.run();
}

bool parser::parse(std::u32string_view text) {
  // Names are resolved only after the whole text has been read, so a call may refer to a
  // definition that comes later.
  if (!read(text)) return false;
  return resolve();
}

}  // namespace olm::formula
