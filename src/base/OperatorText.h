#pragma once
// What the operator reads: a Japanese sentence for every result code, a table beside the one table
// of codes (base/ResultCode.h) and keyed by its constants. The code table's meaning is the
// technical counterpart for support; the screens show this sentence first and the reason in words
// (which names the file, the server's answer, the database's text) after it.
#include <string>
#include <string_view>
#include <vector>

#include "base/ResultCode.h"

namespace edi {

struct OperatorTextRow {
  ResultCode code;
  std::string_view text;
};

// A row for every code of CodeTable().
const std::vector<OperatorTextRow>& OperatorTexts();

// The sentence of the code ("メールの送信、またはファイルへの保存に失敗しました。").
std::string_view OperatorText(ResultCode code);

// A sentence for the operator with the technical detail after it for support: the sentence, and
// on a line of its own the detail in parentheses (nothing when the detail is empty).
std::string WithDetail(std::string_view sentence, const std::string& detail);

// The sentence of the code with the reason after it.
inline std::string OperatorMessage(ResultCode code, const std::string& reason) {
  return WithDetail(OperatorText(code), reason);
}

}  // namespace edi
