/* host.c: a host of tgzexport.dll in C89. It packs a folder into a .tgz archive through
 * the module and copies the archive to a path of your choice:
 *
 *   host [--ansi] FOLDER ARCHIVE
 *
 * FOLDER is an absolute path with backslashes (C:\out\html), ARCHIVE where the copy goes;
 * --ansi drives the ANSI entry points instead of the Unicode ones. It links against an
 * import library (README.md shows three ways to build it), checks every answer, prints the
 * module's error text when an export fails, and always closes the export it opened, which
 * deletes the module's own archive. Exit code: 0 packed, 1 failed, 2 wrong arguments. */
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <shellapi.h>

#include "tgzexport_imports.h"

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib") /* CommandLineToArgvW; MinGW links it by default */
#endif

/* Wide text on a stream, in the console's code page ('?' for what it can't show). */
static void put_wide(FILE *stream, const wchar_t *text) {
  char narrow[2048];
  UINT codePage = GetConsoleOutputCP();
  if (WideCharToMultiByte(codePage ? codePage : CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL) == 0) {
    strcpy(narrow, "(text not shown)");
  }
  fputs(narrow, stream);
}

/* Which tgzexport.dll the loader bound, and that it speaks the interface of this header. */
static int check_module(uint16_t version) {
  wchar_t path[MAX_PATH];
  HMODULE module = GetModuleHandleW(L"tgzexport.dll");
  if (module == NULL || GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    fprintf(stderr, "host: tgzexport.dll is not loaded (error %lu)\n", (unsigned long)GetLastError());
    return 0;
  }
  printf("module: ");
  put_wide(stdout, path);
  printf("\n");
  if (version != UXF_INTERFACE_VERSION) {
    fprintf(stderr, "host: the module speaks interface 0x%04x, this host 0x%04x\n", version, UXF_INTERFACE_VERSION);
    return 0;
  }
  return 1;
}

/* A failed call's answer, with the export's error text when there is an export. */
static void failed_w(const char *call, int32_t answer, void *instance) {
  fprintf(stderr, "host: %s answered %ld", call, (long)answer);
  if (instance != NULL) {
    fprintf(stderr, ": ");
    put_wide(stderr, UXFGetErrorTextW(instance));
  }
  fprintf(stderr, "\n");
}

static void failed_a(const char *call, int32_t answer, void *handle) {
  fprintf(stderr, "host: %s answered %ld", call, (long)answer);
  if (handle != NULL) fprintf(stderr, ": %s", UXFGetErrorText(handle));
  fprintf(stderr, "\n");
}

static int pack_unicode(const wchar_t *folder, const wchar_t *copy) {
  FormatOptions options;
  JobRecord job;
  void *instance = NULL;
  const OutputFileListW *files = NULL;
  int32_t answer;
  int packed = 0;

  answer = UXFInitializeW(0);
  if (answer != UXF_OK) {
    failed_w("UXFInitializeW", answer, NULL);
    return 0;
  }
  if (check_module(UXFGetVersionW())) {
    memset(&options, 0, sizeof options);
    options.size = sizeof(FormatOptions); /* the decoded form: folderPath points to the path */
    options.folderPath.pointer = folder;
    options.compress = 1;
    answer = UXFInitExportFormatW(0, NULL, 0, &options, &instance, &files);
    if (answer != UXF_OK) {
      failed_w("UXFInitExportFormatW", answer, instance); /* an export may be handed out all the same */
    } else {
      memset(&job, 0, sizeof job);
      job.size = sizeof(JobRecord);
      answer = UXFStartJobW(instance, &job);
      if (answer != UXF_OK) {
        failed_w("UXFStartJobW", answer, instance);
      } else if (!CopyFileW(files->entries[0]->filePath, copy, FALSE)) {
        fprintf(stderr, "host: cannot copy the archive (error %lu)\n", (unsigned long)GetLastError());
      } else {
        printf("packed ");
        put_wide(stdout, folder);
        printf(" into ");
        put_wide(stdout, files->entries[0]->filePath);
        printf(", copied to ");
        put_wide(stdout, copy);
        printf("\n");
        packed = 1;
      }
      answer = UXFEndJobW(instance);
      if (answer != UXF_OK) {
        failed_w("UXFEndJobW", answer, instance);
        packed = 0;
      }
    }
    /* In every case: closing deletes the archive in the temporary folder. */
    if (instance != NULL) {
      answer = UXFTermExportFormatW(instance, 0);
      if (answer != UXF_OK) {
        failed_w("UXFTermExportFormatW", answer, NULL);
        packed = 0;
      }
    }
  }
  answer = UXFTerminateW();
  if (answer != UXF_OK) {
    failed_w("UXFTerminateW", answer, NULL);
    packed = 0;
  }
  return packed;
}

/* The same through the ANSI set, which hands out 8-bit strings. Its UXFInitExportFormat
 * reads the settings record in the Unicode form: the ANSI one is converted first. */
static int pack_ansi(const char *folder, const char *copy) {
  FormatOptions options;
  FormatOptions *unicode = NULL;
  JobRecord job;
  void *handle = NULL;
  const OutputFileListA *files = NULL;
  int32_t answer;
  int packed = 0;

  answer = UXFInitialize(0);
  if (answer != UXF_OK) {
    failed_a("UXFInitialize", answer, NULL);
    return 0;
  }
  if (check_module(UXFGetVersion())) {
    memset(&options, 0, sizeof options);
    options.size = sizeof(FormatOptions);
    options.folderPath.pointerA = folder;
    options.compress = 1;
    answer = UXFA2WFormatOptions(&options, &unicode);
    if (answer != UXF_OK) {
      failed_a("UXFA2WFormatOptions", answer, NULL);
    } else {
      answer = UXFInitExportFormat(0, NULL, 0, unicode, &handle, &files);
      if (answer != UXF_OK) failed_a("UXFInitExportFormat", answer, handle); /* no handle then */
      /* The export keeps its own copy of the settings. */
      if (UXFFreeFormatOptions(0, unicode) != UXF_OK) fprintf(stderr, "host: UXFFreeFormatOptions failed\n");
    }
    if (answer == UXF_OK) {
      memset(&job, 0, sizeof job);
      job.size = sizeof(JobRecord);
      answer = UXFStartJob(handle, &job);
      if (answer != UXF_OK) {
        failed_a("UXFStartJob", answer, handle);
      } else if (!CopyFileA(files->entries[0]->filePath, copy, FALSE)) {
        fprintf(stderr, "host: cannot copy the archive (error %lu)\n", (unsigned long)GetLastError());
      } else {
        printf("packed %s into %s, copied to %s\n", folder, files->entries[0]->filePath, copy);
        packed = 1;
      }
      answer = UXFEndJob(handle);
      if (answer != UXF_OK) {
        failed_a("UXFEndJob", answer, handle);
        packed = 0;
      }
    }
    if (handle != NULL) {
      answer = UXFTermExportFormat(handle, 0);
      if (answer != UXF_OK) {
        failed_a("UXFTermExportFormat", answer, NULL);
        packed = 0;
      }
    }
  }
  answer = UXFTerminate();
  if (answer != UXF_OK) {
    failed_a("UXFTerminate", answer, NULL);
    packed = 0;
  }
  return packed;
}

int main(int argc, char **argv) {
  int count = 0, packed;
  /* The Unicode set gets the command line as typed, not narrowed to the ANSI code page. */
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
  int ansi = argc == 4 && strcmp(argv[1], "--ansi") == 0;

  if (wide == NULL || count != argc || (argc != 3 && !ansi)) {
    fprintf(stderr, "usage: host [--ansi] FOLDER ARCHIVE\n");
    return 2;
  }
  packed = ansi ? pack_ansi(argv[2], argv[3]) : pack_unicode(wide[1], wide[2]);
  LocalFree(wide);
  return packed ? 0 : 1;
}
