#include "platform/web/browser_dos.h"

namespace ktr::platform::web {
namespace {

class ReportedFile final : public pc::DosFile {
 public:
  ReportedFile(std::unique_ptr<pc::DosFile> file, std::function<void()> changed)
      : file_(std::move(file)), changed_(std::move(changed)) {}
  std::size_t read(void* buffer, std::size_t size) override { return file_->read(buffer, size); }
  std::size_t write(const void* buffer, std::size_t size) override { return file_->write(buffer, size); }
  bool seek(std::uint32_t position) override { return file_->seek(position); }
  std::uint32_t size() override { return file_->size(); }
  bool commit() override {
    const bool committed = file_->commit();
    if (committed && changed_) changed_();
    return committed;
  }

 private:
  std::unique_ptr<pc::DosFile> file_;
  std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<pc::DosFile> BrowserDos::create(std::string_view name) {
  auto file = dos_.create(name);
  if (!file) return nullptr;
  return std::make_unique<ReportedFile>(std::move(file), changed_);
}

std::unique_ptr<pc::DosFile> BrowserDos::createOwn(std::string_view name, pc::OwnFile how) {
  auto file = dos_.createOwn(name, how);
  if (!file) return nullptr;
  return std::make_unique<ReportedFile>(std::move(file), changed_);
}

bool BrowserDos::deleteFile(std::string_view name) {
  const bool deleted = dos_.deleteFile(name);
  if (deleted && changed_) changed_();
  return deleted;
}

}  // namespace ktr::platform::web
