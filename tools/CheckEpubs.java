// Checks every EPUB in a folder with EPUBCheck, in one Java process: starting
// the checker once per book would cost seconds each. Run from source:
//
//   java -cp /usr/share/java/epubcheck.jar CheckEpubs.java FOLDER
//
// Prints every message EPUBCheck reports and one line per book; exits with 1
// when a book has a fatal error, an error or a warning, or the folder holds no
// book at all.

import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.File;
import java.util.Arrays;

public class CheckEpubs {
  public static void main(String[] args) {
    if (args.length != 1) {
      System.err.println("usage: CheckEpubs FOLDER");
      System.exit(2);
    }
    File[] books = new File(args[0]).listFiles((folder, name) -> name.endsWith(".epub"));
    if (books == null || books.length == 0) {
      System.err.println("no EPUB in " + args[0]);
      System.exit(1);
    }
    Arrays.sort(books);
    int failed = 0;
    for (File book : books) {
      DefaultReportImpl report = new DefaultReportImpl(book.getName());
      new EpubCheck(book, report).doValidate();
      int problems =
          report.getFatalErrorCount() + report.getErrorCount() + report.getWarningCount();
      System.out.println((problems == 0 ? "passed: " : "FAILED: ") + book.getName());
      if (problems != 0) {
        ++failed;
      }
    }
    System.out.println(books.length + " books checked, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }
}
