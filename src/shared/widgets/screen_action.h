#pragma once

// How a screen's action turns its failure into the one sentence the user is shown. Every layer throws its own
// exception carrying a finished sentence, shown unchanged; any other error gets the screen's own sentence,
// made from the error by `otherwise` (a fixed text, or the save-failure sentence that says why when the data
// file or the disk is the cause).
//
//   const auto save = [&]() -> QCoro::Task<void> { co_await repository->save(...); };
//   const std::optional<QString> failure = co_await screenaction::failureOf<TemplateException>(
//       save(), screenaction::saveFailure(QStringLiteral("Não foi possível salvar o template.")));
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include <QCoroTask>
#include <QString>

namespace screenaction {

using Otherwise = std::function<QString(std::exception_ptr)>;

// `lead`, followed by the cause when the data file or the disk under it is why the action failed.
Otherwise saveFailure(QString lead);
// `text`, whatever the error.
Otherwise always(QString text);

// The sentence for `error`: the finished sentence of the first of `Finished` it is, `otherwise(error)` if
// none.
template <typename... Finished>
QString sentenceOf(std::exception_ptr error, const Otherwise& otherwise) {
  if constexpr (sizeof...(Finished) == 0) {
    return otherwise(error);
  } else {
    return [&]<typename First, typename... Rest>(std::type_identity<First>, std::type_identity<Rest>...) {
      try {
        std::rethrow_exception(error);
      } catch (const First& e) {
        return QString(e.message());
      } catch (...) {
      }
      return sentenceOf<Rest...>(error, otherwise);
    }(std::type_identity<Finished>{}...);
  }
}

// Runs `action` to its end: nothing when it succeeds, the user's sentence (see `sentenceOf`) when it throws.
template <typename... Finished>
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> action, Otherwise otherwise) {
  std::exception_ptr error;
  try {
    co_await std::move(action);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return std::nullopt;
  co_return sentenceOf<Finished...>(error, otherwise);
}

}  // namespace screenaction
