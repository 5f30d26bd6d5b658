/* The yardstick for the updater's first screen and idle memory: the least a window
   of the same kind costs. A GLFW window with an OpenGL 3.3 core context, created
   hidden at the updater's size with the updater's hints, shown and maximized,
   cleared to the updater's background colour at every refresh, idle otherwise.
     bench_bare_window [title]      (default title: Bare) */
#include <GLFW/glfw3.h>

#include <stdio.h>

static int redraw = 1;

static void on_refresh(GLFWwindow* window) {
  (void)window;
  redraw = 1;
}
static void on_size(GLFWwindow* window, int width, int height) {
  (void)window, (void)width, (void)height;
  redraw = 1;
}

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "Bare";
  if (!glfwInit()) {
    fprintf(stderr, "no window system\n");
    return 1;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(1024, 768, title, NULL, NULL);
  if (!window) {
    fprintf(stderr, "no window\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetFramebufferSizeCallback(window, on_size);
  glfwShowWindow(window);
  glfwMaximizeWindow(window);
  while (!glfwWindowShouldClose(window)) {
    if (redraw) {
      int width = 0, height = 0;
      glfwGetFramebufferSize(window, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(32 / 255.0f, 34 / 255.0f, 37 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glfwSwapBuffers(window);
      redraw = 0;
    }
    glfwWaitEvents();
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
